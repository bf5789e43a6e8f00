// prefs.bin: the window's state between one start and the next, in a small binary file guarded
// by a CRC-32. Layout (integers little-endian, texts as their bytes plus one zero byte):
//
//   CRC-32 of everything after it (4) | version (3: the writing program's major, minor, patch) |
//   x, y, width, height (4 each, signed) | scroll (2) | preset text | autohide (1) |
//   sequence length (4) | unit (1) |
//   sequences (2) | load (1) | history count c (1) | c texts | digits, priority, threads (1
//   each) | 26 x {slot, tick} (1 each) | table sort, KS, AD, Binomial, pv min, pv max,
//   Pearson sort, row height (1 each)
//
// which is 4 + 95 + L + sum(entry + 1) bytes. Booleans are written as 0 or 1 and read as
// non-zero. Texts are the window's texts in UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "battery/slots.h"

namespace zorvalin {

inline constexpr int kDisplayRows = kListedSlotCount;   // the file's rows: one per listed test
inline constexpr uint8_t kNoSlot = kSlotCount;   // a display row whose text names no test
inline constexpr std::size_t kMaxHistory = 255;
// The bounds of a window's geometry taken from the file: pixels either way.
inline constexpr int32_t kLargestScreen = 32767;
inline constexpr int32_t kSmallestWindow = 100;

struct Preferences {
  struct Row {
    uint8_t slot = 0;      // registry slot of the row's test, 0..29, or kNoSlot
    bool ticked = false;   // the test is disabled and its panel hidden
    bool operator==(const Row&) const = default;
  };

  int32_t x = 0, y = 0, width = 1030, height = 830;   // window geometry
  uint16_t scroll = 0;           // vertical scroll of the parameter page, in scroll units
  std::string preset;            // text of the preset box
  bool autohide = false;         // "Autohide disabled tests" pressed
  int32_t length = 1;            // "Seq. len." value
  uint8_t unit = 2;              // "Seq. len." unit: 0 "b", 1 "k", 2 "M"
  uint16_t count = 50;           // "Seq. to test"
  bool load = true;              // "Load" toggle pressed
  std::vector<std::string> history;   // the source box's list, top first
  uint8_t digits = 4;            // "P-value digits"
  uint8_t priority = 0;          // "Running priority": 0 "Normal", 1 "Idle"
  uint8_t threads = 1;           // "Concurrent threads"
  std::array<Row, kDisplayRows> rows{};   // the display-order list, top first
  bool table_sort = false;       // "Auto sort p-values": "Table"
  bool ks = false, ad = false, binomial = false, pv_min = false, pv_max = false;   // its radios
  bool pearson_sort = false;     // "Pearson"
  uint8_t row_height = 0;        // "Tables row height"

  bool operator==(const Preferences&) const = default;
};

// The messages of reading and writing, shown in a box captioned "Zorvalin_MT" with a warning icon.
inline constexpr const char* kPrefsReadError = "Error while reading the preferences.";
inline constexpr const char* kPrefsCorrupted =
    "The preferences file is corrupted.\nThe default settings will be used.";
inline constexpr const char* kPrefsEncodeError =
    "Error while saving the preferences.\nThe old preferences file will be used.";
inline constexpr const char* kPrefsWriteError =
    "Error while saving the preferences.\nThe old preferences file will be restored.";

// The whole file, CRC first. Only the first kMaxHistory history entries are stored (the count is
// one byte). Nothing when a text holds a zero byte: the file could not hold it, and its layout
// would not come back (the encoded length would differ from the expected one).
std::optional<std::vector<unsigned char>> encode_preferences(const Preferences& preferences);

// The preferences of a whole file; nothing when it is corrupted: shorter than its CRC, a CRC that
// does not match, shorter than its fixed fields, a text that runs past the end, a stored slot
// above kNoSlot, or bytes left over after the last field. A row whose slot is AQL's comes back
// ticked. Values outside their ranges (a file written by hand, or by another version, with a
// valid CRC) are brought to the nearest they may take: geometry to +-32767 and at least 100
// pixels wide and high, length 0..999999999, unit 0..2, N 1..9999, digits 3..7, priority 0..1,
// threads 1..30. The version bytes are not examined.
std::optional<Preferences> decode_preferences(std::span<const unsigned char> file);

// Brings every value of `preferences` into its range (see decode_preferences).
void clamp_to_ranges(Preferences& preferences);

struct PrefsReadResult {
  enum class Status { missing, loaded, read_error, corrupted };
  Status status = Status::missing;
  Preferences preferences;   // when loaded
  std::string message;       // kPrefsReadError or kPrefsCorrupted; empty otherwise
};

// missing: no file, or one that cannot be opened (no message; the designed values stay).
// read_error: fewer bytes than its size could be read. corrupted: see decode_preferences.
PrefsReadResult read_preferences_file(const std::filesystem::path& path);

struct PrefsWriteResult {
  bool opened = false;      // the temporary file was opened: the window may close
  bool committed = false;   // the new file replaced the old one
  std::string message;      // empty when committed
};

// Encodes, then writes through a temporary file beside `path` that replaces it on commit.
// Encoding fails: kPrefsEncodeError, nothing touched, not opened. The temporary file cannot be
// created: kPrefsWriteError, not opened. Writing or replacing fails: kPrefsWriteError, the
// temporary file removed, the old file kept, opened.
PrefsWriteResult write_preferences_file(const std::filesystem::path& path,
                                        const Preferences& preferences);

}  // namespace zorvalin
