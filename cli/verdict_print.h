// The verdict on the terminal: printed to standard output, coloured when it is a terminal.
#pragma once

#include <string>

#include "outputs/verdict.h"

namespace zorvalin::cli {

using outputs::Assessment;
using outputs::RunFacts;

// Prints the verdict text on standard output (the headline alone when `quiet`), in colour when
// colour_wanted(standard output).
void print_verdict(const Assessment& assessment, const RunFacts& facts, const std::string& report, bool quiet);
// Whether standard output takes colours: a terminal, and NO_COLOR unset or empty.
bool colour_wanted(int fd);

}  // namespace zorvalin::cli
