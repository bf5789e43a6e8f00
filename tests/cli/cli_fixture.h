// A temporary directory per test, and files of pseudo-random bytes in it, for runs of the
// built zorvalin-cli.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "tests/cli/cli_runner.h"
#include "tests/test_directory.h"

namespace zorvalin::cli {

namespace fs = std::filesystem;
using cli_test::Invocation;
using cli_test::run_cli;

// Gives each test a freshly set dir_ before its body runs, so that inputs, reports and p-value
// files can share one directory. A derived fixture that overrides SetUp must call this one first,
// since dir_ is empty until then.
class CliRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = zorvalin::testing::fresh_test_directory("cli");
  }
  // The fixed seed makes the bytes repeat from run to run. Whole 8-byte words are written, so
  // asking for 12 gives 16.
  std::string write_random(const std::string& name, std::size_t bytes) {
    std::mt19937_64 random(42);
    std::ofstream out(dir_ / name, std::ios::binary);
    for (std::size_t i = 0; i < bytes; i += 8) {
      const uint64_t word = random();
      out.write(reinterpret_cast<const char*>(&word), 8);
    }
    return (dir_ / name).string();
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

inline std::string bundled_generator(const std::string& name) {
  return std::string(ZORVALIN_PROGRAM_DIR) + "/libzorvalin_" + name + ".so";
}

// The test generator set up through the environment (tests/sources/generator_libs).
inline std::string environment_generator() {
  return std::string(ZORVALIN_TEST_GENERATOR_DIR) + "/libtestgen_from_environment.so";
}

}  // namespace zorvalin::cli
