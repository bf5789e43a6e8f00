#!/bin/bash
# Bits to failure of the bundled weak generators, test by test, for one or two builds of the
# runner side by side: does a change to a test's null law keep its power?
#
# For every weak generator and every test key, runs N = 2, 4, 8, ... up to MAX_N sequences of n
# bits (each stage a fresh run from the start of the stream, so any build with --fail-below can
# be measured) and reports the first N whose run fails at 1e-6 (exit status 3), as bits:
# N x n. "—" means no failure up to MAX_N sequences (or up to where the test cannot run: exit
# status 1), with the CPU seconds (user + system) of the failing run. Prints a Markdown table.
#
# Usage: scripts/power_table.sh [-n LENGTH] [-N MAX_N] [-t KEYS] [-g GENERATORS] CLI [CLI_BEFORE]
#   CLI, CLI_BEFORE  zorvalin-cli of the build to measure, and of a build to compare with
#   -n               sequence length (default 64k)
#   -N               largest number of sequences (default 512)
#   -t               comma-separated test keys (default: the tests whose null laws were revised);
#                    "all" is the default run as a whole (with its views, where the build
#                    has them); "quick" and "full" the named batteries (--battery)
#   -g               comma-separated generator libraries, by the name after libzorvalin_
#                    (default: randu,lcg32_low,xorshift32,biased)
# The generator libraries are those beside the first CLI.
set -euo pipefail

length=64k
max_n=512
keys="DFT,LongBlk,BlkGap,RndWlk,RWdst,RW2D,Runs,Permutation,Rank,LiCo,Coupon,Weight,BlkGapDst,NOTM,AutoW,Partition,Serial"
sources="randu lcg32_low xorshift32 biased"
while getopts "n:N:t:g:" opt; do
  case $opt in
    n) length=$OPTARG ;;
    N) max_n=$OPTARG ;;
    t) keys=$OPTARG ;;
    g) sources=${OPTARG//,/ } ;;
    *) sed -n '2,20p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { sed -n '2,20p' "$0" >&2; exit 2; }
after=$1
before=${2:-}
lib_dir=$(dirname "$(readlink -f "$after")")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

bits_of() {   # N x LENGTH as text
  local count=$1 unit=${length//[0-9]/} number=${length//[^0-9]/}
  local total=$((count * number))
  case $unit in
    k) [ $total -ge 1024 ] && echo "$((total / 1024)) Mbit" || echo "$total kbit" ;;
    M) [ $total -ge 1024 ] && echo "$((total / 1024)) Gbit" || echo "$total Mbit" ;;
    *) echo "$total bit" ;;
  esac
}

bits_to_failure() {   # CLI SOURCE KEY
  local cli=$1 source=$2 key=$3 count=2 status only=(--only "$key")
  case $key in
    all) only=() ;;
    quick|full) only=(--battery "$key") ;;
  esac
  # A test or a battery alone is measured without the views (a build that has them tests them
  # by default); "all" is the default run as a user gets it, views and all.
  if [ "$key" != all ] && "$cli" --help | grep -q -- --no-views; then only+=(--no-views); fi
  while [ "$count" -le "$max_n" ]; do
    status=0
    TIMEFORMAT='%3U %3S'
    { time "$cli" -s "$lib_dir/libzorvalin_$source.so" -n "$length" -N "$count" "${only[@]}" \
      --fail-below 1e-6 -o "$scratch/report.txt" > /dev/null 2>&1; } 2> "$scratch/cpu" || status=$?
    case $status in
      0) ;;
      3) echo "$(bits_of "$count") ($(awk '{ printf "%.2f s", $1 + $2 }' "$scratch/cpu"))"; return ;;
      1) echo "— (from $count sequences the test needs longer ones)"; return ;;
      *) echo "error $status"; return ;;
    esac
    count=$((count * 2))
  done
  echo "—"
}

echo "Bits to failure at 1e-6, n = $length, stages of 2 to $max_n sequences"
echo
header="| test |"
rule="|---|"
for s in $sources; do
  header="$header $s |"
  rule="$rule---|"
done
echo "$header"
echo "$rule"
for key in ${keys//,/ }; do
  row="| $key |"
  for s in $sources; do
    now=$(bits_to_failure "$after" "$s" "$key")
    if [ -n "$before" ]; then
      then_=$(bits_to_failure "$before" "$s" "$key")
      row="$row $then_ → $now |"
    else
      row="$row $now |"
    fi
  done
  echo "$row"
done
