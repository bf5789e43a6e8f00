// A fresh, empty directory for the running test, <build>/test-tmp/<area>/<test name>, so that
// tests never share files and a rerun starts clean.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

namespace zorvalin::testing {

inline std::filesystem::path fresh_test_directory(const char* area) {
  const std::filesystem::path dir = std::filesystem::path(ZORVALIN_TEST_TMP) / area /
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace zorvalin::testing
