// presets.ini: our INI reader and writer (tolerant reading, rewriting in place, atomic
// replacement) and named presets of test settings on top of it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "settings/ini_file.h"
#include "settings/presets.h"
#include "tests/test_directory.h"

namespace zorvalin {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // Copies the file unchanged, line endings included. A missing or empty file gives an empty
  // string.
  text << in.rdbuf();
  return text.str();
}

void write_text(const fs::path& path, const std::string& text) {
  // The stream is a temporary that closes at the end of the statement, so the text is in the file
  // when the function returns.
  std::ofstream(path, std::ios::binary) << text;
}

// Gives each test a directory in which presets.ini does not exist until the test or an IniFile
// writes it. Tests that count directory entries rely on nothing else being created there.
class PresetsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = zorvalin::testing::fresh_test_directory("presets");
  }
  fs::path path() const { return dir_ / "presets.ini"; }
  fs::path dir_;
};

TEST(ParseProfileInt, ReadsTheLeadingIntegerAndSaturates) {
  // Leading blanks and one sign are accepted, then digits up to the first other character: "0x10"
  // stops at the x and gives 0, "1e3" gives 1. No digits give 0, as in "- 3", where a blank
  // follows the sign. Values outside the range of int stop at its nearest end, so 2147483648
  // becomes INT_MAX.
  const std::pair<const char*, int> cases[] = {
      {"12x", 12},           {"-7", -7},           {"+5", 5},          {"  42", 42},
      {"x", 0},              {"", 0},              {"-", 0},           {"0x10", 0},
      {"1e3", 1},            {"007", 7},           {"- 3", 0},         {"2147483647", INT_MAX},
      {"2147483648", INT_MAX}, {"-2147483648", INT_MIN}, {"-2147483649", INT_MIN},
      {"99999999999999999999999999", INT_MAX}, {"-99999999999999999999999999", INT_MIN},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_profile_int(text), expected) << text;
}

TEST(IniDocument, ReadsWhatItCanFromAMessyFile) {
  const IniDocument doc = IniDocument::parse(
      "orphan=1\n"                 // before any section: belongs to none
      "[A]\r\n"
      "  smin = 4  \r\n"
      "garbage line without equals\n"
      "=no key\n"
      "; sstp=9\n"
      "# sstp=8\n"
      "smin=5\n"                   // duplicate: the first wins
      "[B/x]\n"
      "k=\n"
      "[A]\n"                      // a second A: its keys are not seen
      "smax=7\n"
      "[broken\n"                  // ends B/x; the lines under it belong to no section
      "lost=3\n"
      "[ spaced ]\n"
      "v=-12\n"
      "[C]\n"
      "last=9");                   // no final line break
  // The repeated A is listed once, the header without its closing bracket not at all, and blanks
  // inside the brackets stay part of the name.
  EXPECT_EQ(doc.section_names(), (std::vector<std::string>{"A", "B/x", " spaced ", "C"}));
  EXPECT_EQ(doc.get("A", "smin"), "4");
  // smax stands only under the second A, so it counts as absent, and an absent key reads as 0.
  EXPECT_EQ(doc.get_int("A", "smax"), 0);
  EXPECT_FALSE(doc.get("A", "sstp"));
  EXPECT_FALSE(doc.get("A", "orphan"));
  // A key with nothing after the equals sign is present with an empty value, which differs from
  // the absent result of the next check.
  EXPECT_EQ(doc.get("B/x", "k"), "");
  EXPECT_FALSE(doc.get("B/x", "lost"));
  EXPECT_EQ(doc.get_int(" spaced ", "v"), -12);
  EXPECT_FALSE(doc.get("spaced", "v"));
  EXPECT_EQ(doc.get_int("C", "last"), 9);
  EXPECT_EQ(doc.get_int("Missing", "x"), 0);
  EXPECT_FALSE(doc.get("a", "smin"));   // names are case-sensitive
}

TEST(IniDocument, BinaryGarbageNeverCrashes) {
  // The fixed seed gives the same 200 texts on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::string text(static_cast<std::size_t>(random() % 400), '\0');
    // The literal has 17 characters, and the modulus keeps its terminating zero out. It mixes the
    // characters that shape INI lines with a few ordinary and unusual bytes. There is no capital S
    // among them, so the section S written below cannot collide with one already in the text.
    for (char& c : text) c = "[]=\n\r ;#/aZ0-9\t\x01\xff"[random() % 17];
    IniDocument doc = IniDocument::parse(text);
    for (const std::string& name : doc.section_names()) doc.get_int(name, "a");
    doc.set("S", "k", "1");
    doc.remove_preset("a");
    // After the removal of another preset the text is parsed again, so the written key has to
    // survive both the removal and the trip through text.
    EXPECT_EQ(IniDocument::parse(doc.text()).get_int("S", "k"), 1);
  }
}

TEST(IniDocument, WritesInPlaceAtTheEndOfItsSectionOrInANewSection) {
  IniDocument doc = IniDocument::parse("; my presets\n[A]\nx=1\ny=2\n\n[B]\nz=3\n");
  EXPECT_TRUE(doc.set_int("A", "x", -5));      // in place
  EXPECT_TRUE(doc.set_int("A", "w", 4));       // after A's last line, before the blank one
  EXPECT_TRUE(doc.set("C", "t", "a\nb=1"));    // new section at the end; cut at the line break
  EXPECT_EQ(doc.text(), "; my presets\n[A]\nx=-5\ny=2\nw=4\n\n[B]\nz=3\n[C]\nt=a\n");

  // Names the format cannot hold are refused and change nothing.
  EXPECT_FALSE(doc.set("A]", "k", "1"));
  EXPECT_FALSE(doc.set("A\nB", "k", "1"));
  EXPECT_FALSE(doc.set("A", "k=2", "1"));
  EXPECT_FALSE(doc.set("A", "[k", "1"));
  EXPECT_FALSE(doc.set("A", "", "1"));
  EXPECT_FALSE(doc.set("A", " k", "1"));
  EXPECT_EQ(doc.text(), "; my presets\n[A]\nx=-5\ny=2\nw=4\n\n[B]\nz=3\n[C]\nt=a\n");
}

TEST(IniDocument, RemovingAPresetTakesItsSubSectionsOnly) {
  IniDocument doc = IniDocument::parse(
      "[A]\nAMLS=1\n[A/AMLS]\nlmin=5\n[AB/AMLS]\nlmin=3\n[AB]\nx=1\n[A/Old]\nq=1\n[A]\nagain=1\n"
      "[AA]\n[/A]\n");
  // Both sections named A go, along with A/AMLS and A/Old. A section belongs to the preset only if
  // its name is "A" or starts with "A/", so AB, AB/AMLS, AA and /A stay.
  doc.remove_preset("A");
  EXPECT_EQ(doc.section_names(), (std::vector<std::string>{"AB/AMLS", "AB", "AA", "/A"}));
  EXPECT_EQ(doc.get_int("AB/AMLS", "lmin"), 3);
}

// A rewrite changes the lines it must and keeps every other byte: CR characters of a line's own,
// CRLF endings, a last line without an ending, comments and odd spacing.
TEST(IniDocument, RewritesKeepUnchangedLinesByteForByte) {
  struct Case {
    const char* what;
    const char* before;
    const char* section;
    const char* key;
    const char* after;
  };
  // An added line takes the ending the file already uses, CRLF in the third case and LF in the
  // second. In the first case only the last CR before the LF is part of the ending and the other
  // belongs to the value. When a section is added after a last line without an ending, that line
  // gets one first, or the header would be glued to it.
  const Case cases[] = {
      {"a CR of the line's own", "[A]\r\nnote=x\r\r\nx=1\r\n", "A", "x",
       "[A]\r\nnote=x\r\r\nx=7\r\n"},
      {"LF file, key added", "; c \n[A]\n  y = 2  \n", "A", "x", "; c \n[A]\n  y = 2  \nx=7\n"},
      {"CRLF file, key added", "[A]\r\ny=2\r\n", "A", "x", "[A]\r\ny=2\r\nx=7\r\n"},
      {"no final line break, key replaced", "[A]\nx=1", "A", "x", "[A]\nx=7"},
      {"no final line break, section added", "[A]\nx=1", "B", "x", "[A]\nx=1\n[B]\nx=7\n"},
      {"lone CRs stay inside lines", "[A]\rz=1\n", "B", "x", "[A]\rz=1\n[B]\nx=7\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IniDocument doc = IniDocument::parse(c.before);
    // Parsing alone must not alter anything, so any difference found below comes from the one key
    // that is set.
    EXPECT_EQ(doc.text(), c.before);
    ASSERT_TRUE(doc.set_int(c.section, c.key, 7));
    EXPECT_EQ(doc.text(), c.after);
    // A second rewrite of the result changes nothing more.
    EXPECT_EQ(IniDocument::parse(doc.text()).text(), c.after);
  }
}

TEST(IniDocument, ManySectionsStayFastAndTheFirstOfDuplicatesWins) {
  std::string text;
  // The names repeat after 100000, so each section occurs twice: P99999 holds 99999 first and
  // 199999 later, and the first value counts. The size also makes a linear search per section
  // noticeable.
  for (int i = 0; i < 200000; ++i) text += "[P" + std::to_string(i % 100000) + "]\nk=" + std::to_string(i) + "\n";
  IniDocument doc = IniDocument::parse(text);
  EXPECT_EQ(doc.section_names().size(), 100000u);
  EXPECT_EQ(doc.get_int("P99999", "k"), 99999);
  // Removes both copies of P5 but not P50, whose name merely begins the same way. That leaves
  // 99999 distinct names.
  doc.remove_preset("P5");
  EXPECT_FALSE(doc.has_section("P5"));
  EXPECT_EQ(doc.get_int("P50", "k"), 50);
  EXPECT_EQ(doc.section_names().size(), 99999u);
}

TEST_F(PresetsFile, AFileAboveTheSizeLimitIsRefusedAndNeverRewritten) {
  {
    std::ofstream out(path(), std::ios::binary);
    out << "[A]\nx=1\n";
    // The eight bytes above plus a comment as long as the limit put the file exactly 8 bytes over
    // it. The enclosing block closes the stream, so the full size is on disk before the file is
    // read.
    out << std::string(kMaxIniFileBytes, ';');
  }
  IniFile file(path());
  ASSERT_TRUE(file.problem());
  EXPECT_NE(file.problem()->find("larger than 16 MiB"), std::string::npos) << *file.problem();
  EXPECT_TRUE(file.section_names().empty());
  EXPECT_FALSE(file.write_int("A", "x", 2));
  // The unchanged size shows that the refused write did not replace the file with the little that
  // could be read from it.
  EXPECT_EQ(fs::file_size(path()), kMaxIniFileBytes + 8);
  EXPECT_NE(save_preset(file, "P", TestSettings::initial()), std::nullopt);
}

TEST_F(PresetsFile, MissingFileReadsEmptyAndWritesAreAtomicRewrites) {
  IniFile file(path());
  EXPECT_TRUE(file.section_names().empty());
  EXPECT_EQ(file.read_int("A", "x"), 0);
  EXPECT_EQ(file.read_text("A", "x"), "");

  // Chooses the section for the calls that name only a key, so the next write goes to [A]. Calls
  // that name a section are not affected by it.
  file.set_section("A");
  EXPECT_TRUE(file.write_int("x", -3));
  EXPECT_TRUE(file.write_text("B", "t", "12x"));
  EXPECT_EQ(file.read_int("x"), -3);
  EXPECT_EQ(file.read_int("B", "t"), 12);
  // Each write reaches the disk on its own, with no separate save step.
  EXPECT_EQ(read_text(path()), "[A]\nx=-3\n[B]\nt=12x\n");

  // The rewrite keeps the file's permissions and leaves no temporary file behind.
  fs::permissions(path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_TRUE(file.delete_section("A"));
  EXPECT_EQ(read_text(path()), "[B]\nt=12x\n");
  EXPECT_EQ(fs::status(path()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(PresetsFile, AFileThatCannotBeReadIsNotOverwritten) {
  fs::create_directories(path());   // exists, but reading it fails
  IniFile file(path());
  // An unreadable file lists like an empty one. Saving has to tell the two apart, or it would
  // write a file with only the new preset over contents it could not read.
  EXPECT_TRUE(list_presets(file).empty());
  const std::optional<std::string> error = save_preset(file, "P", TestSettings::initial());
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("could not be saved"), std::string::npos) << *error;
  EXPECT_NE(error->find("Is a directory"), std::string::npos) << *error;
  EXPECT_TRUE(fs::is_directory(path()));
}

// Every control set away from its initial value: negative steps where the range allows, other
// unit and choice selections, boxes flipped.
TestSettings every_control_changed() {
  TestSettings settings = TestSettings::initial();
  const auto panels = panel_table();
  for (std::size_t p = 0; p < panels.size(); ++p) {
    // Switches off panels 0, 3, 6 and so on, so the saved set contains both states.
    settings.panels[p].enabled = p % 3 != 0;
    for (std::size_t c = 0; c < panels[p].controls.size(); ++c) {
      const ControlSpec& control = panels[p].controls[c];
      int& v = settings.panels[p].values[c];
      // Takes the minimum where it is negative, otherwise the maximum, unless the control already
      // starts there. For example, dmaxUM of AutoW starts at its maximum of 2 and so becomes 0,
      // while k of LiCo goes from 0 to 14.
      v = control.min < 0 ? control.min : control.max != control.initial ? control.max : control.min;
      if (control.kind == ControlKind::text) {
        // Number and text must agree, because loading makes the text from the stored integer.
        // Differing values would not compare equal after a round trip.
        v = 12345;
        settings.panels[p].text = "12345";
      }
    }
  }
  return settings;
}

// Compares two sets panel by panel. A mismatch is reported under the panel's enable key, which
// tells which test's settings differ.
void expect_same(const TestSettings& a, const TestSettings& b) {
  const auto panels = panel_table();
  for (std::size_t p = 0; p < panels.size(); ++p) {
    EXPECT_EQ(a.panels[p].enabled, b.panels[p].enabled) << panels[p].enable_key;
    EXPECT_EQ(a.panels[p].values, b.panels[p].values) << panels[p].enable_key;
    EXPECT_EQ(a.panels[p].text, b.panels[p].text) << panels[p].enable_key;
  }
}

TEST_F(PresetsFile, SaveEditReloadRestoresEveryControl) {
  IniFile file(path());
  const TestSettings saved = every_control_changed();
  // save_preset returns an error text or nothing, so a false result means success.
  ASSERT_FALSE(save_preset(file, "Mine", saved));
  ASSERT_FALSE(save_preset(file, "Other", TestSettings::initial()));

  const std::optional<TestSettings> loaded = load_preset(file, "Mine");
  ASSERT_TRUE(loaded);
  expect_same(*loaded, saved);
  EXPECT_EQ(loaded->value("Serial", "sstp"), -999999);
  EXPECT_EQ(loaded->value("AMLS", "lstp"), -999);
  EXPECT_EQ(loaded->value("AutoW", "dmaxUM"), 0);
  EXPECT_EQ(loaded->value("ShortBlk", "dminUM"), 2);
  EXPECT_EQ(loaded->value("Rank", "m"), 2);
  EXPECT_EQ(loaded->value("LiCo", "k"), 14);
  // The second preset sits in the same file and must have kept its own values.
  expect_same(*load_preset(file, "Other"), TestSettings::initial());
}

// The order of a saved preset in the file: the preset's section with the 27 enable keys, then the
// tests' sections, each with its keys in the order of the presets table.
TEST_F(PresetsFile, SaveWritesTheTableOrder) {
  IniFile file(path());
  ASSERT_FALSE(save_preset(file, "P", TestSettings::initial()));
  const IniDocument doc = file.read();
  // There are 22 sub-sections for 27 enable keys: BlkGap, Cusum, OTM, RWdst and TwoBit have a key
  // in [P] but no section of their own.
  EXPECT_EQ(doc.section_names(),
            (std::vector<std::string>{"P", "P/AMLS", "P/AQL", "P/AutoW", "P/BlkGapDst", "P/Collision",
                                      "P/Coupon", "P/DFT", "P/LiCo", "P/LongBlk", "P/Maurer", "P/NOTM",
                                      "P/OET", "P/Partition", "P/Peak", "P/Permutation", "P/Rank",
                                      "P/RndWlk", "P/RW2D", "P/Runs", "P/Serial", "P/ShortBlk",
                                      "P/Weight"}));
  const std::string text = read_text(path());
  const std::string enables =
      "[P]\nAMLS=1\nAQL=1\nAutoW=1\nBlkGapDst=1\nBlkGap=1\nCollision=1\nCoupon=1\nCusum=1\nDFT=1\n"
      "LiCo=1\nLongBlk=1\nMaurer=1\nNOTM=1\nOET=1\nOTM=1\nPartition=1\nPeak=1\nPermutation=1\n"
      "Rank=1\nRndWlk=1\nRW2D=1\nRWdst=1\nRuns=1\nSerial=1\nShortBlk=1\nTwoBit=1\nWeight=1\n";
  // Comparing from the first byte of the file fixes both the place of [P] at the top and the order
  // of its keys.
  EXPECT_EQ(text.substr(0, enables.size()), enables);
  const char* sections[] = {
      "[P/AMLS]\nlmin=0\nlmax=19\nlstp=-1\nblkmax=0\n",
      "[P/AQL]\nsmin=9\nsmax=9\nsstp=1\nmmin=1\nmmax=100\nmstp=5\n",
      "[P/AutoW]\ndmin=1\ndminUM=0\ndmax=1024\ndmaxUM=2\ndstp=-1\nsmin=1\nsmax=1024\nsstp=-1\nmax_pv=0\n",
      "[P/DFT]\nrmin=1\nrminUM=0\nrmax=1024\nrmaxUM=2\nrstp=-2\nm0=1\nm1=1\nNmax=32\nNopt=2\n",
      "[P/LiCo]\nlen=1000\nk=0\noptlen=1\n",
      "[P/NOTM]\nsmin=2\nsmax=31\nsstp=-1\ntempl=4\n",
      "[P/Rank]\nrmin=16\nrmax=1024\nrstp=-1\ncmin=-2\ncmax=2\ncstp=1\nm=1\n",
      "[P/ShortBlk]\ndmin=1\ndminUM=1\ndmax=1024\ndmaxUM=2\ndstp=-1\nsmin=1\nsmax=31\nsstp=-1\n",
  };
  // Each piece starts at its header, so a missing, reordered or inserted key among those listed
  // breaks the match.
  for (const char* section : sections) EXPECT_NE(text.find(section), std::string::npos) << section;
}

TEST_F(PresetsFile, SavingReplacesThePresetAndOnlyItsOwnSections) {
  write_text(path(),
             "[A]\nAMLS=0\nstale=1\n[A/AMLS]\nlmin=5\nextra=7\n[A/Old]\nq=1\n"
             "[AB/AMLS]\nlmin=3\n[AB]\nAMLS=0\n; kept comment\n");
  IniFile file(path());
  // Saving first drops the old preset with its sub-sections and then writes it anew. Keys such as
  // "stale" and sections such as A/Old would otherwise live on, since a plain rewrite only touches
  // the keys it knows.
  ASSERT_FALSE(save_preset(file, "A", TestSettings::initial()));
  const IniDocument doc = file.read();
  EXPECT_FALSE(doc.get("A", "stale"));
  EXPECT_FALSE(doc.get("A/AMLS", "extra"));
  EXPECT_FALSE(doc.has_section("A/Old"));
  EXPECT_EQ(doc.get_int("A/AMLS", "lmin"), 0);
  EXPECT_EQ(doc.get_int("AB/AMLS", "lmin"), 3);
  EXPECT_EQ(list_presets(file), (std::vector<std::string>{"AB", "A"}));   // A moved to the end
  // The comment stands under [AB], which is not part of the preset being saved.
  EXPECT_NE(read_text(path()).find("; kept comment\n"), std::string::npos);
}

TEST_F(PresetsFile, DeletingATypedNameRemovesItsSectionsEvenWhenNotListed) {
  write_text(path(), "[X/AMLS]\nlmin=1\n[X/Serial]\nsmin=4\n[Y]\nAMLS=1\n[XY/AMLS]\nlmin=2\n");
  IniFile file(path());
  // X has only sub-sections and no [X] itself, so it is not listed as a preset, yet deleting it by
  // name removes them.
  EXPECT_EQ(list_presets(file), (std::vector<std::string>{"Y"}));
  EXPECT_FALSE(delete_preset(file, "X"));
  EXPECT_EQ(file.section_names(), (std::vector<std::string>{"Y", "XY/AMLS"}));

  // A name with a slash is refused even though a section of exactly that name exists, so a single
  // sub-section cannot be deleted as if it were a preset.
  const std::optional<std::string> refused = delete_preset(file, "XY/AMLS");
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->find("\"/\""), std::string::npos);
  EXPECT_FALSE(delete_preset(file, ""));   // nothing to delete
  EXPECT_EQ(file.section_names(), (std::vector<std::string>{"Y", "XY/AMLS"}));
}

TEST_F(PresetsFile, ListsPresetsInFileOrderAndTheBoxAddsSaveOnExit) {
  IniFile file(path());
  // The box offers "Save on exit" even without a file. Once the file has a preset of that name it
  // keeps its place there and is not added a second time.
  EXPECT_EQ(preset_box_names(file), (std::vector<std::string>{"Save on exit"}));
  write_text(path(), "[b]\n[b/Serial]\n[a]\n[Save on exit]\n[c/Weight]\n");
  EXPECT_EQ(list_presets(file), (std::vector<std::string>{"b", "a", "Save on exit"}));
  EXPECT_EQ(preset_box_names(file), (std::vector<std::string>{"b", "a", "Save on exit"}));
  // Replaces the file without going through the IniFile object. The next call must show the new
  // contents, so names are not kept from an earlier read.
  write_text(path(), "[b]\n");
  EXPECT_EQ(preset_box_names(file), (std::vector<std::string>{"b", "Save on exit"}));
}

TEST_F(PresetsFile, LoadingTakesOnlyAnExactPresetName) {
  IniFile file(path());
  ASSERT_FALSE(save_preset(file, "Fast", TestSettings::initial()));
  EXPECT_TRUE(load_preset(file, "Fast"));
  EXPECT_FALSE(load_preset(file, "fast"));
  // The section Fast/Serial exists after the save, but a sub-section is not a preset and cannot be
  // loaded as one.
  EXPECT_FALSE(load_preset(file, "Fast/Serial"));
  EXPECT_FALSE(load_preset(file, "Fas"));
  EXPECT_FALSE(load_preset(IniFile(dir_ / "none.ini"), "Fast"));
}

// Values are set as the window's controls take them: ranges clamp, boxes tick on non-zero, the
// "Max blks" text is "%d" of its leading integer, absent keys are 0.
TEST_F(PresetsFile, LoadedValuesAreClampedLikeTheControls) {
  write_text(path(),
             "[P]\nSerial=7\nWeight=-1\nRank=0\ngarbage\n"
             "[P/Serial]\nsmin=0\nsmax=99999999999\nsstp=-2147483649\n"
             "[P/Rank]\nm=7\nrmin=16junk\n"
             "[P/DFT]\nm0=5\nm1=0\nrminUM=-3\nrmaxUM=9\n"
             "[P/AMLS]\nlmin=25\nlmax=-4\nblkmax=12x\n"
             "[P/LiCo]\nk=-1\n"
             "[P/Runs]\nsstp=1000\n");
  const std::optional<TestSettings> s = load_preset(IniFile(path()), "P");
  ASSERT_TRUE(s);
  struct Case {
    const char* section;
    const char* key;
    int expected;
  };
  // Text becomes an int first and is then brought into the control's range: smax of Serial stops
  // at INT_MAX and ends at 999999999, its sstp stops at INT_MIN and ends at -999999. An absent key
  // starts from 0, which is why rmax of Rank gives its minimum of 2 and smin of LongBlk gives 8.
  // The boxes m0 and m1 become 1 and 0 from 5 and 0.
  const Case cases[] = {
      {"Serial", "smin", 2},         {"Serial", "smax", 999999999}, {"Serial", "sstp", -999999},
      {"Rank", "m", 2},              {"Rank", "rmin", 16},          {"Rank", "rmax", 2},
      {"DFT", "m0", 1},              {"DFT", "m1", 0},              {"DFT", "rminUM", 0},
      {"DFT", "rmaxUM", 2},          {"AMLS", "lmin", 19},          {"AMLS", "lmax", 0},
      {"AMLS", "blkmax", 12},        {"LiCo", "k", 0},              {"Runs", "sstp", 99},
      {"Weight", "prob", 1},         {"NOTM", "templ", 1},          {"LongBlk", "smin", 8},
  };
  for (const Case& c : cases) EXPECT_EQ(s->value(c.section, c.key), c.expected) << c.section << "." << c.key;
  // The text comes from the clamped integer and not from the file, so "12x" shows as "12".
  EXPECT_EQ(s->panel_for_slot(1)->text, "12");
  EXPECT_TRUE(s->panel_for_slot(2)->enabled);     // Serial=7
  EXPECT_TRUE(s->panel_for_slot(20)->enabled);    // Weight=-1
  EXPECT_FALSE(s->panel_for_slot(17)->enabled);   // Rank=0
  // The section P/DFT has keys, but the panel's state depends solely on the DFT key in [P], which
  // reads as 0.
  EXPECT_FALSE(s->panel_for_slot(0)->enabled);    // DFT absent
}

TEST_F(PresetsFile, MaxBlocksTextRoundTripsThroughItsInteger) {
  IniFile file(path());
  const std::pair<const char*, const char*> cases[] = {
      {"12x", "12"}, {"0", "0"}, {"", "0"}, {"abc", "0"}, {"-5", "-5"}, {"999999999", "999999999"},
      {" 7", "7"},
  };
  for (const auto& [typed, loaded] : cases) {
    TestSettings settings = TestSettings::initial();
    // Only the text is changed and the panel's stored number is left as it was, so the expected
    // results show that saving goes by the text.
    settings.panel_for_slot(1)->text = typed;
    ASSERT_FALSE(save_preset(file, "M", settings));
    EXPECT_EQ(load_preset(file, "M")->panel_for_slot(1)->text, loaded) << typed;
  }
}

TEST_F(PresetsFile, UnsafeNamesAreRefusedWithoutTouchingTheFile) {
  write_text(path(), "[Keep]\nAMLS=1\n");
  IniFile file(path());
  const std::pair<const char*, const char*> cases[] = {
      {"", "no name"},           {"a]b", "\"]\""},          {"a/b", "\"/\""},
      {"/", "\"/\""},            {"line\nbreak", "line breaks"}, {"cr\r", "line breaks"},
      {"tab\there", "control"},
  };
  for (const auto& [name, reason] : cases) {
    const std::optional<std::string> problem = preset_name_problem(name);
    ASSERT_TRUE(problem) << name;
    EXPECT_NE(problem->find(reason), std::string::npos) << *problem;
    // Saving returns the very message the name check gives, so the reason shown is the same
    // whether a name is checked beforehand or rejected on saving.
    EXPECT_EQ(save_preset(file, name, TestSettings::initial()), problem);
  }
  EXPECT_EQ(read_text(path()), "[Keep]\nAMLS=1\n");

  // Names the format holds as they are, including blanks at either end.
  for (const char* name : {"[x", "a=b", "; c", "# d", " spaced ", "Save on exit", "Ünïcode"}) {
    // Characters that would mean something at the start of a line or in a key are harmless between
    // the brackets of a header. "; c" is written as "[; c]" and is not taken for a comment.
    EXPECT_FALSE(preset_name_problem(name)) << name;
    ASSERT_FALSE(save_preset(file, name, every_control_changed())) << name;
    const std::optional<TestSettings> loaded = load_preset(file, name);
    ASSERT_TRUE(loaded) << name;
    expect_same(*loaded, every_control_changed());
  }
  // All these presets went into one file, so the list also shows that no save disturbed an earlier
  // one and that blanks around a name are kept.
  EXPECT_EQ(list_presets(file), (std::vector<std::string>{"Keep", "[x", "a=b", "; c", "# d",
                                                          " spaced ", "Save on exit", "Ünïcode"}));
}

}  // namespace
}  // namespace zorvalin
