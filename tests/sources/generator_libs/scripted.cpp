// A test generator whose name, description and report file name the test sets beforehand
// (through TEST_* exports, on a handle of its own to the same loaded library). RND_GetUL
// returns counter_word(call number); TEST_GetCalls tells how many calls were made, and
// TEST_GetJournal the order of the text calls ('N' name, 'D' description, 'O' report name).
#include <cstdint>
#include <string>

#include "generators/rnd_export.h"
#include "tests/sources/generator_libs/counter_word.h"

namespace {

const char* const kDefaultNames[] = {"scripted"};

uint32_t calls = 0;
const char* const* names = kDefaultNames;
int name_count = 1;
int name_calls = 0;
const char* description = "scripted test generator";
const char* out_file_name = nullptr;
std::string journal;

}  // namespace

ZORVALIN_RND_EXPORT uint32_t RND_GetUL() {
  return zorvalin::test_generators::counter_word(calls++);
}

// Answer k of RND_GetName is names[k]; once the list is used up, its last entry repeats.
ZORVALIN_RND_EXPORT const char* RND_GetName() {
  journal += 'N';
  const int index = name_calls < name_count ? name_calls : name_count - 1;
  ++name_calls;
  return names[index];
}

ZORVALIN_RND_EXPORT const char* RND_GetDesc() {
  journal += 'D';
  return description;
}
ZORVALIN_RND_EXPORT const char* RND_GetOutFileName() {
  journal += 'O';
  return out_file_name;
}

ZORVALIN_RND_EXPORT void TEST_Reset() {
  calls = 0;
  names = kDefaultNames;
  name_count = 1;
  name_calls = 0;
  description = "scripted test generator";
  out_file_name = nullptr;
  journal.clear();
}

// The texts must outlive the library's use; `count` must be at least 1.
ZORVALIN_RND_EXPORT void TEST_SetNames(const char* const* list, int count) {
  names = list;
  name_count = count;
  name_calls = 0;
}
ZORVALIN_RND_EXPORT void TEST_SetDesc(const char* text) { description = text; }
ZORVALIN_RND_EXPORT void TEST_SetOutFileName(const char* text) { out_file_name = text; }
ZORVALIN_RND_EXPORT uint32_t TEST_GetCalls() { return calls; }
ZORVALIN_RND_EXPORT const char* TEST_GetJournal() { return journal.c_str(); }
