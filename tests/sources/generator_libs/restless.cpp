// A test generator whose name changes at every call: "name 1", "name 2", ...
#include <cstdint>
#include <cstdio>

#include "generators/rnd_export.h"

namespace {

uint32_t calls = 0;
unsigned name_calls = 0;
char name[32];

}  // namespace

ZORVALIN_RND_EXPORT uint32_t RND_GetUL() { return calls++; }

ZORVALIN_RND_EXPORT const char* RND_GetName() {
  std::snprintf(name, sizeof name, "name %u", ++name_calls);
  return name;
}

ZORVALIN_RND_EXPORT uint32_t TEST_GetCalls() { return calls; }
