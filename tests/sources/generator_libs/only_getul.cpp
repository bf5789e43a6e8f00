// A test generator exporting nothing but RND_GetUL, which returns counter_word(call number).
#include <cstdint>

#include "generators/rnd_export.h"
#include "tests/sources/generator_libs/counter_word.h"

namespace {

uint32_t calls = 0;

}  // namespace

ZORVALIN_RND_EXPORT uint32_t RND_GetUL() {
  return zorvalin::test_generators::counter_word(calls++);
}
