/*
 * Composes the verdict as a single string, headline or full text, and writes it in one call.
 */
#include "cli/verdict_print.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace zorvalin::cli {

using namespace outputs;

void print_verdict(const Assessment& assessment, const RunFacts& facts, const std::string& report, bool quiet) {
  const bool colour = colour_wanted(STDOUT_FILENO);
  const std::string text =
      quiet ? headline(assessment, facts, colour) + "\n" : verdict_text(assessment, facts, report, colour);
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

bool colour_wanted(int fd) {
  // An empty NO_COLOR counts as unset; with any other value the terminal is not even asked.
  const char* no_colour = std::getenv("NO_COLOR");
  if (no_colour && *no_colour) return false;
  return isatty(fd) != 0;
}

}  // namespace zorvalin::cli
