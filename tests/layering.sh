#!/usr/bin/env bash
# Checks that includes follow the floors of the source tree:
#   platform, generators -> core -> stats, sources, battery -> settings -> engine -> outputs
#   -> cli, gui
# A folder may include its own headers and those of the floors below it, never one above.
# Usage: tests/layering.sh SOURCE_DIR
set -euo pipefail
cd "$1"

status=0
# forbid FOLDER "ABOVE..." : FOLDER's files must not include a header from any ABOVE folder.
forbid() {
  local folder=$1
  shift
  local above
  for above in "$@"; do
    local hits
    hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]+\"$above/" "$folder" \
      --include='*.h' --include='*.cpp' || true)
    if [ -n "$hits" ]; then
      echo "$folder/ includes from $above/, a floor above it:"
      echo "$hits"
      status=1
    fi
  done
}

forbid platform core stats sources battery settings engine outputs cli gui generators
forbid generators platform core stats sources battery settings engine outputs cli gui
forbid core stats sources battery settings engine outputs cli gui
forbid stats core sources battery settings engine outputs cli gui
forbid sources stats battery settings engine outputs cli gui
forbid battery sources settings engine outputs cli gui
forbid settings engine outputs cli gui
forbid engine outputs cli gui
forbid outputs cli gui
forbid cli gui
forbid gui cli

[ $status -eq 0 ] && echo "Includes follow the floors."
exit $status
