// The claims of a run's outputs on their files' identities (device and inode).
#include "engine/output_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/test_directory.h"

namespace zorvalin {
namespace {

namespace fs = std::filesystem;

struct stat file_status(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

// Claiming an existing output only checks its identity: the report is replaced by a new file at
// the run's end, and the old file's inode, then free, must not stay locked against the files
// that get it next. A file written in place holds its identity, and a hard link of it is refused.
TEST(OutputClaims, AnIdentityIsHeldOnlyByAFileWrittenInPlace) {
  const fs::path dir = testing::fresh_test_directory("engine");
  std::ofstream(dir / "report.txt") << "an earlier report\n";
  OutputClaims run;
  ASSERT_EQ(run.claim({dir / "report.txt", "the report"}), std::nullopt);
  const struct stat report = file_status(dir / "report.txt");

  OutputClaims other;
  EXPECT_EQ(other.claim_file(report.st_dev, report.st_ino, {dir / "new.csv", "the p-value file"}), std::nullopt);

  fs::create_hard_link(dir / "report.txt", dir / "link.txt");
  OutputClaims third;
  const std::optional<std::string> refused = third.claim({dir / "link.txt", "the report"});
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->find("under another name (a hard link of the same file)"), std::string::npos) << *refused;
}

}  // namespace
}  // namespace zorvalin
