// Path locks between runs, and the removal of an atomic replacement's temporary file when a
// signal ends the program at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/path_lock.h"
#include "platform/temporary_files.h"
#include "platform/whole_file.h"
#include "tests/test_directory.h"

namespace zorvalin::platform {
namespace {

namespace fs = std::filesystem;

int files_in(const fs::path& dir) {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++count;
  return count;
}

TEST(PathLock, EverySpellingOfOnePathIsOneClaimAndCreatesNothingBesideIt) {
  const fs::path dir = zorvalin::testing::fresh_test_directory("platform");
  fs::create_directory(dir / "sub");
  fs::create_directory_symlink(dir / "sub", dir / "link");
  PathLock first;
  ASSERT_EQ(first.acquire(dir / "sub" / "out.txt"), PathLock::Result::locked) << first.error();
  const fs::path spellings[] = {dir / "sub" / "out.txt", dir / "sub" / "." / "out.txt",
                                dir / "link" / "out.txt", fs::relative(dir / "sub" / "out.txt")};
  for (const fs::path& spelling : spellings) {
    PathLock second;
    EXPECT_EQ(second.acquire(spelling), PathLock::Result::held_elsewhere) << spelling;
  }
  PathLock other;
  EXPECT_EQ(other.acquire(dir / "sub" / "other.txt"), PathLock::Result::locked);
  EXPECT_EQ(files_in(dir / "sub"), 0);   // no placeholder where the outputs go
  first.release();
  PathLock again;
  EXPECT_EQ(again.acquire(dir / "sub" / "out.txt"), PathLock::Result::locked);
}

// A runtime directory that is named but missing (as in some containers) must not stop a run.
TEST(PathLock, AnUnusableRuntimeDirectoryFallsBackToTmp) {
  const fs::path dir = zorvalin::testing::fresh_test_directory("platform");
  ::setenv("XDG_RUNTIME_DIR", (dir / "missing" / "runtime").c_str(), 1);
  PathLock lock;
  EXPECT_EQ(lock.acquire(dir / "out.txt"), PathLock::Result::locked) << lock.error();
  ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(TemporaryFiles, AnUnfinishedReplacementIsRemovedAndAFinishedOneIsLeftAlone) {
  const fs::path dir = zorvalin::testing::fresh_test_directory("platform");
  {
    AtomicFile unfinished(dir / "report.txt");
    ASSERT_TRUE(unfinished.open());
    ASSERT_TRUE(unfinished.write("half a report"));
    EXPECT_EQ(files_in(dir), 1);   // the temporary file
    remove_temporary_files_now();  // what the second stop signal does before the program ends
    EXPECT_EQ(files_in(dir), 0);
  }
  ASSERT_EQ(replace_file(dir / "report.txt", "a whole report"), "");
  remove_temporary_files_now();
  EXPECT_TRUE(fs::exists(dir / "report.txt"));
  EXPECT_EQ(files_in(dir), 1);
}

}  // namespace
}  // namespace zorvalin::platform
