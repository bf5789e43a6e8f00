#!/bin/bash
# The same runs in the window and in the headless runner, side by side, under one X server:
#   bench/window_vs_runner.sh [BUILD_DIR [REPEATS]]     (defaults: build, 3)
# Runs xvfb-run itself when no display is set. Each case is run REPEATS times in turns (runner,
# window, runner, ...) and the best time of each is kept, which is what two shared cores allow.
# Printed per case:
#   runner   the runner's wall time (process start to exit);
#   window   the window's wall time from pressing Start to the results shown (it prints it with
#            --quit-when-done), and the ratio window / runner: the cost of showing the run;
#   process  the window's whole process (start-up, run, close), for reference.
# Both read the build's data files through a fresh program directory (no prefs.bin, no presets,
# so the window starts at its initial settings, as the runner does), which is removed at exit.
set -euo pipefail

build=${1:-build}
repeats=${2:-3}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build" "$repeats"
fi

bin=$(realpath "$build/bin")
for program in zorvalin zorvalin-cli libzorvalin_xoshiro.so; do
  [ -e "$bin/$program" ] || { echo "missing $bin/$program: build it first" >&2; exit 1; }
done
program_dir=$(mktemp -d)
trap 'rm -rf "$program_dir"' EXIT
for file in "$bin"/*; do
  case ${file##*/} in
    zorvalin | zorvalin-cli | prefs.bin | presets.ini | _Zorvalin*) ;;
    *) ln -s "$file" "$program_dir/" ;;
  esac
done
source=$bin/libzorvalin_xoshiro.so

now() { date +%s.%N; }
best() { if [ -z "$1" ] || awk "BEGIN { exit !($2 < $1) }"; then echo "$2"; else echo "$1"; fi; }

# run_case TITLE RUN-OPTIONS...: the options both programs understand (-n, -N, --only).
run_case() {
  local title=$1
  shift
  local runner_best="" window_best="" process_best=""
  for ((i = 0; i < repeats; ++i)); do
    local start end line
    start=$(now)
    # The window tests the stream only: the runner without its views.
    "$bin/zorvalin-cli" --program-dir "$program_dir" -s "$source" --no-views "$@" \
      -o "$program_dir/runner-report.txt" > /dev/null 2>&1
    end=$(now)
    runner_best=$(best "$runner_best" "$(echo "$end - $start" | bc)")

    rm -f "$program_dir/prefs.bin"
    start=$(now)
    line=$("$bin/zorvalin" --program-dir "$program_dir" -s "$source" "$@" --start \
      --quit-when-done 2> /dev/null | grep '^Run: ')
    end=$(now)
    process_best=$(best "$process_best" "$(echo "$end - $start" | bc)")
    line=${line#Run: }
    window_best=$(best "$window_best" "${line%% s,*}")
  done
  printf '%-44s runner %7.2f s   window %7.2f s   ratio %5.2f   (process %6.2f s)\n' \
    "$title" "$runner_best" "$window_best" "$(echo "$window_best / $runner_best" | bc -l)" \
    "$process_best"
}

run_case "20 x 1 Mbit, default battery" -n 1M -N 20
run_case "100 x 1 Mbit, default battery" -n 1M -N 100
run_case "2000 x 64 kbit, TwoBit, Weight, Runs" -n 64k -N 2000 --only TwoBit,Weight,Runs
