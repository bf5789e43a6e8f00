/*
 * Checks wildcard file search on a small directory built on disk, together with the name ordering
 * and directory splitting that go with it. The two string functions are tested alone with tables
 * and literals. The fixture then creates files, a directory and a symbolic link, and the tests
 * compare the names and sizes found. The last test asks whether a path would belong to a pattern's
 * results even though no such file exists yet.
 */
#include "platform/file_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zorvalin::platform {
namespace {

namespace fs = std::filesystem;

// Reduces a comparison result to -1, 0 or 1, so the tests depend on its sign alone: 5 gives 1 - 0
// and -5 gives 0 - 1.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(CompareNamesNocase, OrdersLikeACaseInsensitiveStrcmp) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {"a.bin", "B.bin", -1},  {"B.bin", "a.bin", 1}, {"ABC", "abc", 0},
      {"x10", "x2", -1},       {"x02", "x10", -1},    {"ab", "abc", -1},
      {"", "a", -1},           {"_", "A", -1},        // "_" (0x5F) before "a" (0x61)
      {"Z", "[", 1},           // "Z" compares as "z" (0x7A), after "[" (0x5B)
      {"\xE9", "z", 1},        // other bytes by their unsigned code
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(compare_names_nocase(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign, which a sort needs for a consistent order.
    EXPECT_EQ(sign(compare_names_nocase(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(PatternDirectory, UpToAndIncludingTheLastSlash) {
  EXPECT_EQ(pattern_directory("/data/rng/run*.bin"), "/data/rng/");
  EXPECT_EQ(pattern_directory("rng/x.bin"), "rng/");
  EXPECT_EQ(pattern_directory("run*.bin"), "");
  EXPECT_EQ(pattern_directory("dir/"), "dir/");
}

class FindFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One directory per test, so tests may run in parallel processes.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(ZORVALIN_TEST_TMP) / "platform" / (std::string("find_files.") + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const char* name : {"a1.bin", "A2.bin", "a10.bin", "b1.dat", "run[1].bin"}) {
      std::ofstream(dir_ / name) << name;   // size = length of the name
    }
    // The directory fits "*.bin" but must be left out, while the link to a regular file must be
    // listed.
    fs::create_directory(dir_ / "sub.bin");
    fs::create_symlink(dir_ / "b1.dat", dir_ / "link.bin");
  }

  std::vector<std::string> names(const std::string& name_pattern) const {
    std::vector<std::string> result;
    for (const FoundFile& f : find_files((dir_ / name_pattern).string())) result.push_back(f.name);
    return result;
  }

  fs::path dir_;
};

TEST_F(FindFilesTest, WildcardsMatchRegularFilesOnlyInCaseInsensitiveOrder) {
  using Names = std::vector<std::string>;
  // "A2" compares as "a2" and follows "a10", because digits are compared one character at a time
  // and "1" is below "2".
  EXPECT_EQ(names("*.bin"), (Names{"a1.bin", "a10.bin", "A2.bin", "link.bin", "run[1].bin"}));
  EXPECT_EQ(names("a?.bin"), (Names{"a1.bin"}));   // case-sensitive match, as Linux names are
  EXPECT_EQ(names("?1*"), (Names{"a1.bin", "a10.bin", "b1.dat"}));
  EXPECT_EQ(names("b1.dat"), (Names{"b1.dat"}));
  EXPECT_EQ(names("run[1].bin"), (Names{"run[1].bin"}));   // "[" is no wildcard
  EXPECT_EQ(names("run1.bin"), Names{});
  EXPECT_EQ(names("sub.bin"), Names{});
  EXPECT_EQ(names("*.txt"), Names{});
  EXPECT_TRUE(find_files((dir_ / "missing" / "*").string()).empty());
  // A pattern that ends in a slash has an empty name part, which matches no file.
  EXPECT_TRUE(find_files(dir_.string() + "/").empty());
}

TEST_F(FindFilesTest, ReportsSizes) {
  // Four names contain a "1": a1.bin, a10.bin, b1.dat and run[1].bin. Each file holds its own name
  // as text, so run[1].bin must report 10 bytes.
  const std::vector<FoundFile> found = find_files((dir_ / "*1*").string());
  ASSERT_EQ(found.size(), 4u);
  for (const FoundFile& f : found) {
    const std::string target = f.name == "link.bin" ? "b1.dat" : f.name;
    EXPECT_EQ(f.size, target.size()) << f.name;
  }
}

// A file not yet written joins a series when its directory (however spelt) and name fit.
TEST_F(FindFilesTest, WouldMatchFollowsTheDirectoryAndTheNamePattern) {
  const std::string pattern = (dir_ / "a*.bin").string();
  struct Case {
    std::string path;
    bool expected;
  };
  // The detours through "." and ".." lead back to the same directory and match. A different or
  // missing directory does not, even when the name fits.
  const Case cases[] = {
      {(dir_ / "a99.bin").string(), true},
      {(dir_ / "." / "a99.bin").string(), true},
      {(dir_ / "sub.bin" / ".." / "a99.bin").string(), true},
      {(dir_ / "b99.bin").string(), false},
      {(dir_ / "sub.bin" / "a99.bin").string(), false},
      {(dir_ / "missing" / "a99.bin").string(), false},
      {(dir_ / "run[1].bin").string(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(would_match(pattern, c.path), c.expected) << c.path;
  EXPECT_TRUE(would_match((dir_ / "run[1].bin").string(), (dir_ / "run[1].bin").string()));
}

}  // namespace
}  // namespace zorvalin::platform
