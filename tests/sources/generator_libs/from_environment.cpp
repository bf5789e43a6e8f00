// A test generator for runs of the built runner, set up through the environment of the process
// that loads it:
//   ZORVALIN_TEST_OUT_FILE_NAME   RND_GetOutFileName's answer (unset: null)
//   ZORVALIN_TEST_NAME            RND_GetName's answer (unset: "from environment")
//   ZORVALIN_TEST_DESC            RND_GetDesc's answer (unset: null)
//   ZORVALIN_TEST_EXIT_AFTER      after this many RND_GetUL calls the library calls exit(0)
//   ZORVALIN_TEST_QUICK_EXIT_AFTER  after this many calls it calls _exit(0), which skips every
//                                 exit handler
//   ZORVALIN_TEST_SLOW_EVERY      after every this many calls the library sleeps a millisecond
//                                 (a slow source, for the progress of a long fill)
// RND_GetUL returns xorshift32 words, good enough for the runs these tests make.
#include <cstdint>
#include <cstdlib>

#include <unistd.h>

#include "generators/rnd_export.h"

namespace {

uint32_t state = 2463534242u;
uint64_t calls = 0;

// A count from the environment; 0 when unset.
uint64_t count_from(const char* variable) {
  const char* value = std::getenv(variable);
  return value ? std::strtoull(value, nullptr, 10) : 0;
}

}  // namespace

ZORVALIN_RND_EXPORT uint32_t RND_GetUL() {
  static const char* exit_after = std::getenv("ZORVALIN_TEST_EXIT_AFTER");
  static const char* quick_exit_after = std::getenv("ZORVALIN_TEST_QUICK_EXIT_AFTER");
  static const uint64_t slow_every = count_from("ZORVALIN_TEST_SLOW_EVERY");
  ++calls;
  if (slow_every && calls % slow_every == 0) usleep(1000);
  if (exit_after && calls > std::strtoull(exit_after, nullptr, 10)) std::exit(0);
  if (quick_exit_after && calls > std::strtoull(quick_exit_after, nullptr, 10)) _exit(0);
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

ZORVALIN_RND_EXPORT const char* RND_GetName() {
  const char* name = std::getenv("ZORVALIN_TEST_NAME");
  return name ? name : "from environment";
}

ZORVALIN_RND_EXPORT const char* RND_GetDesc() { return std::getenv("ZORVALIN_TEST_DESC"); }

ZORVALIN_RND_EXPORT const char* RND_GetOutFileName() {
  return std::getenv("ZORVALIN_TEST_OUT_FILE_NAME");
}
