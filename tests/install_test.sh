#!/usr/bin/env bash
# Installs the build into a temporary prefix, makes the prefix read-only, and runs the installed
# runner from another directory: it must find its tables under share/zorvalin, load a generator
# library from lib/zorvalin, write its report to the current directory and its FFT wisdom to the
# user's cache directory, and leave the prefix as installed. A generator written against the
# installed header must load. Usage: tests/install_test.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
chmod -R u+w "$work" 2>/dev/null || true
rm -rf "$work"
mkdir -p "$work/run" "$work/cache"
prefix="$work/prefix"
trap 'chmod -R u+w "$work" 2>/dev/null || true' EXIT

fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/zorvalin-cli lib/zorvalin/libzorvalin_xoshiro.so share/zorvalin/critical_values.bin \
         share/zorvalin/DAT_coupon.bin share/zorvalin/DAT_collision_limits.txt \
         include/zorvalin/generator.h share/man/man1/zorvalin-cli.1 \
         share/doc/Zorvalin_MT/README.md share/doc/Zorvalin_MT/doc/runner.md share/doc/Zorvalin_MT/LICENSE share/doc/Zorvalin_MT/CHANGELOG.md; do
  [ -e "$prefix/$f" ] || fail "$f was not installed"
done

# A generator library built against the installed header.
cat > "$work/mygen.c" <<'C'
#include <zorvalin/generator.h>
static uint64_t state = 42;
uint32_t RND_GetUL(void) {
  uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return (uint32_t)((z ^ (z >> 31)) >> 32);
}
const char *RND_GetName(void) { return "SplitMix64"; }
C
compiler=$(command -v cc || command -v gcc || command -v g++)
"$compiler" -x c -shared -fPIC -O2 -I"$prefix/include" -o "$work/libmygen.so" "$work/mygen.c"

chmod -R a-w "$prefix"
touch "$work/before"
cli="$prefix/bin/zorvalin-cli"
"$cli" --version | grep -q '^zorvalin-cli (Zorvalin_MT) [0-9]' || fail "--version"

cd "$work/run"
env -u ZORVALIN_PROGRAM_DIR XDG_CACHE_HOME="$work/cache" \
  "$cli" -s "$prefix/lib/zorvalin/libzorvalin_xoshiro.so" -n 64k -N 3 --only DFT,Coupon,TwoBit \
  >"$work/out.txt" 2>&1 || { cat "$work/out.txt"; fail "the installed runner's run failed"; }
[ -f "$work/run/_Zorvalin.txt" ] || fail "no report in the current directory"
grep -q '^Coupon ' "$work/run/_Zorvalin.txt" || fail "Coupon collector did not read its table"
grep -q 'statistical tests are left out' "$work/run/_Zorvalin.txt" && fail "the panel's table was not found"
[ -f "$work/cache/zorvalin/FFTWwisdom_f" ] || fail "no FFT wisdom in the cache directory"
env -u ZORVALIN_PROGRAM_DIR "$cli" -s "$work/libmygen.so" -n 64k -N 2 --only TwoBit -o "$work/mygen.txt" \
  >"$work/out.txt" 2>&1 || { cat "$work/out.txt"; fail "the header's generator did not run"; }
grep -q 'SplitMix64' "$work/mygen.txt" || fail "the generator's name is not in the report"

# ZORVALIN_PROGRAM_DIR names a program directory for everything, as in the window.
mkdir "$work/program"
cp "$prefix/share/zorvalin/"* "$work/program/"
ZORVALIN_PROGRAM_DIR="$work/program" "$cli" -s "$prefix/lib/zorvalin/libzorvalin_xoshiro.so" \
  -n 64k -N 2 --only TwoBit >"$work/out.txt" 2>&1 || { cat "$work/out.txt"; fail "run with ZORVALIN_PROGRAM_DIR"; }
[ -f "$work/program/_Zorvalin.txt" ] || fail "ZORVALIN_PROGRAM_DIR: no report in the program directory"

changed=$(find "$prefix" -newer "$work/before" | head -n 5)
[ -z "$changed" ] || fail "the runner wrote into the installed prefix: $changed"
echo "The installed runner works from $prefix."
