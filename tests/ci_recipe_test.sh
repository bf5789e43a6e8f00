#!/usr/bin/env bash
# Runs the user guide's CI recipe (doc/runner.md) (set -euo pipefail, a writer that never ends, the writer's status
# 141 taken as success) and checks that the job's status is the runner's: 0 for a good source,
# 3 for a failing one; the recipe's own messages tell them apart.
# Usage: tests/ci_recipe_test.sh PROGRAM_DIR WORK_DIR
set -euo pipefail
program_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work"

# The recipe, as the guide shows it, with the runner and the writer given from outside; the
# job's last line of output is the recipe's verdict.
recipe() {
  bash -c '
set -euo pipefail
runner=$1
writer=$2
mygen() { bash -c "$writer"; }
status=0
{ mygen || [ $? -eq 141 ]; } |
  "$runner" -s - -n 64k -N 20 --only TwoBit,Weight,Runs --fail-below 1e-6 -o report.txt \
    --summary summary.json || status=$?
case $status in
  0) echo "generator passed" ;;
  3) echo "generator FAILED"; exit 1 ;;
  4) echo "the generator stopped writing before 100 sequences"; exit 1 ;;
  *) echo "the run did not complete (status $status)"; exit 1 ;;
esac
' recipe "$program_dir/zorvalin-cli" "$1" 2>/dev/null
}

fail() { echo "CI recipe test: $*" >&2; exit 1; }

# Writers that never end: the bundled good source over and over, and zero bytes.
good="while :; do cat '$program_dir/default_source.bin' || exit; done"
out=$(recipe "$good") || fail "a good endless source failed the job: $out"
[ "${out##*$'\n'}" = "generator passed" ] || fail "unexpected output: $out"
grep -q '"result": "pass"' summary.json || fail "the summary has no passing verdict"

if out=$(recipe "cat /dev/zero"); then fail "a failing source passed the job: $out"; fi
[ "${out##*$'\n'}" = "generator FAILED" ] || fail "the failing source was not reported as failing: $out"
echo "The CI recipe gives the runner's status under pipefail with endless writers."
