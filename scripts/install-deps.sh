#!/usr/bin/env bash
# Installs the Debian packages a build needs, when they are missing. Quiet when all are present;
# idempotent.
#   scripts/install-deps.sh          everything: the runner, the window, the tests and benchmarks
#                                    (what ./test builds)
#   scripts/install-deps.sh runner   the headless runner only (./run)
#   scripts/install-deps.sh gui      the runner and the window (./run --gui)
set -euo pipefail

runner=(g++ cmake ninja-build pkg-config libfftw3-dev nlohmann-json3-dev)
window=(libwxgtk3.2-dev)
tests=(libgtest-dev libbenchmark-dev xvfb xauth)

case "${1:-all}" in
  runner) packages=("${runner[@]}") ;;
  gui) packages=("${runner[@]}" "${window[@]}") ;;
  all) packages=("${runner[@]}" "${window[@]}" "${tests[@]}") ;;
  *) echo "usage: scripts/install-deps.sh [runner|gui|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
