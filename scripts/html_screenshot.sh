#!/usr/bin/env bash
# Screenshots of the runner's HTML report in a real headless browser (Debian's chromium), for a
# person to look at: a passing run (xoshiro256**) and a failing one (RANDU), 20 sequences of
# 1 Mbit each, at 1280 px wide.
#   scripts/html_screenshot.sh [BUILD_DIR [OUT_DIR]]     (defaults: build, build/html-screenshots)
# Installs chromium when it is missing (apt-get, as scripts/install-deps.sh does).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-$build/html-screenshots}
cli="$build/bin/zorvalin-cli"
[ -x "$cli" ] || { echo "missing $cli: build it first (./run --help builds it)" >&2; exit 1; }
if ! command -v chromium >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq && $sudo apt-get install -y -qq chromium
fi
mkdir -p "$out"
for run in pass:xoshiro fail:randu; do
  name=${run%%:*}
  "$cli" -q -s "$build/bin/libzorvalin_${run#*:}.so" -n 1M -N 20 -o "$out/$name.txt" \
    --html "$out/$name.html" > /dev/null
  # A tall window shows the whole page; --virtual-time-budget lets the page settle first.
  chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=1280,6000 \
    --virtual-time-budget=2000 --screenshot="$out/$name.png" "file://$(realpath "$out/$name.html")" \
    2> /dev/null
  echo "$out/$name.png"
done
