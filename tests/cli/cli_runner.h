// Runs the built zorvalin-cli with arguments and captures its exit status and everything it
// printed (standard output and standard error together).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace zorvalin::cli_test {

struct Invocation {
  int status;
  std::string out;
};

inline Invocation run_cli(const std::string& args) {
  const std::string command = std::string(ZORVALIN_PROGRAM_DIR) + "/zorvalin-cli " + args + " 2>&1";
  Invocation result{-1, {}};
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace zorvalin::cli_test
