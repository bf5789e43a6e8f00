#!/usr/bin/env bash
# Builds one libFuzzer harness of bench/fuzz with clang (AddressSanitizer and UBSan) into
# build-fuzz/ and runs it. Not part of the normal build or of ./test.
#
#   scripts/fuzz.sh NAME [SECONDS] [libFuzzer options...]
#
# NAME is merge, presets, tables, command_line or prefs (bench/fuzz/fuzz_NAME.cpp); SECONDS defaults to 60. The
# corpus grows in build-fuzz/corpus/NAME, seeded from bench/fuzz/corpus/NAME; an input that
# crashes is written to build-fuzz/findings/NAME/ (rerun it: build-fuzz/fuzz/fuzz_NAME FILE).
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: scripts/fuzz.sh merge|presets|tables|command_line|prefs [SECONDS] [libFuzzer options...]"
name=${1:?$usage}
seconds=${2:-60}
shift $(($# < 2 ? $# : 2))
case $name in
  merge | presets | tables | command_line | prefs) ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
[[ $seconds =~ ^[0-9]+$ ]] || { echo "$usage" >&2; exit 2; }

# clang and its fuzzer runtime, installed when missing.
if ! command -v clang++ >/dev/null ||
   ! compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' >/dev/null; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get install -y clang libclang-rt-14-dev
fi
scripts/install-deps.sh >/dev/null

if [ ! -f build-fuzz/CMakeCache.txt ]; then
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Release -DZORVALIN_FUZZ=ON -DZORVALIN_BUILD_TESTS=OFF \
    -DZORVALIN_BUILD_BENCH=OFF
fi
cmake --build build-fuzz --target "fuzz_$name" -j "${ZORVALIN_JOBS:-2}"

corpus=build-fuzz/corpus/$name
findings=build-fuzz/findings/$name
mkdir -p "$corpus" "$findings"
cp -n bench/fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null || true
exec build-fuzz/fuzz/"fuzz_$name" "$corpus" -max_total_time="$seconds" -artifact_prefix="$findings/" \
  -print_final_stats=1 "$@"
