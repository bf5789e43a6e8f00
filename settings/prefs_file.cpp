/*
 * Turns the window's preferences into a checksummed byte image and back, and moves that image to
 * and from disk. Encoder and Decoder handle single fields, while encode_preferences and
 * decode_preferences fix their order. The image carries no field tags, so both must list the same
 * fields in the same order, and a change to one needs the same change in the other. Reading checks
 * the CRC first, then the structure, and clamps numbers last. Writing encodes completely before it
 * opens a temporary file.
 */
#include "settings/prefs_file.h"

#include <algorithm>
#include <cstring>

#include "core/version.h"
#include "platform/crc32.h"
#include "platform/whole_file.h"

namespace zorvalin {
namespace {

constexpr std::size_t kCrcSize = 4;
// Without the CRC: 3 version, 16 geometry, 2 scroll, 1 for the preset's zero, 1 autohide, 4
// length, 1 unit, 2 count, 1 load, 1 history count, 3 for digits, priority and threads, 52 for 26
// rows, 8 for the last flags and row height. A new field must be added here too, or every encoding
// fails its size check.
constexpr std::size_t kFixedSize = 95;   // every field with empty texts and no history
// The writing program's version, major, minor and patch, one byte each.
constexpr unsigned char kVersion[] = {static_cast<unsigned char>(kVersionMajor),
                                      static_cast<unsigned char>(kVersionMinor),
                                      static_cast<unsigned char>(kVersionPatch)};

// Appends little-endian fields and texts, counting the bytes it stores.
class Encoder {
 public:
  void u8(uint8_t v) { bytes_.push_back(v); }
  void flag(bool v) { u8(v ? 1 : 0); }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void i32(int32_t v) {
    // Two's complement, low byte first: -2 is stored as FE FF FF FF.
    const auto u = static_cast<uint32_t>(v);
    for (int shift = 0; shift < 32; shift += 8) u8(static_cast<uint8_t>(u >> shift));
  }
  // The text up to its first zero byte, then the terminating zero.
  void text(const std::string& s) {
    const std::size_t stored = std::min(s.size(), std::strlen(s.c_str()));
    bytes_.insert(bytes_.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(stored));
    u8(0);
  }
  std::vector<unsigned char>& bytes() { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
};

// Reads fields in order; any read past the end marks the decoding as failed.
class Decoder {
 public:
  explicit Decoder(std::span<const unsigned char> bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  bool at_end() const { return at_ == bytes_.size(); }

  uint8_t u8() {
    // A failed read yields 0 and lets the caller go on, so a run of fields needs only one ok()
    // check at its end.
    if (at_ >= bytes_.size()) {
      ok_ = false;
      return 0;
    }
    return bytes_[at_++];
  }
  bool flag() { return u8() != 0; }
  uint16_t u16() {
    // The low byte is read in its own statement because the operands of | have no fixed evaluation
    // order.
    const uint16_t low = u8();
    return static_cast<uint16_t>(low | (u8() << 8));
  }
  int32_t i32() {
    uint32_t u = 0;
    for (int shift = 0; shift < 32; shift += 8) u |= static_cast<uint32_t>(u8()) << shift;
    return static_cast<int32_t>(u);
  }
  std::string text() {
    const auto rest = bytes_.subspan(std::min(at_, bytes_.size()));
    const auto zero = std::find(rest.begin(), rest.end(), 0);
    // Without a terminator the position jumps to the end, so that later reads fail as well.
    if (zero == rest.end()) {
      ok_ = false;
      at_ = bytes_.size();
      return {};
    }
    std::string s(rest.begin(), zero);
    at_ += s.size() + 1;
    return s;
  }

 private:
  std::span<const unsigned char> bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// Needs at least four bytes; the caller checks that.
uint32_t read_le32(std::span<const unsigned char> bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

std::optional<std::vector<unsigned char>> encode_preferences(const Preferences& p) {
  const std::size_t entries = std::min(p.history.size(), kMaxHistory);
  // kFixedSize already counts the preset's terminating zero, but no history entry's, hence the + 1
  // below.
  std::size_t expected = kFixedSize + p.preset.size();
  for (std::size_t i = 0; i < entries; ++i) expected += p.history[i].size() + 1;

  Encoder e;
  e.i32(0);   // room for the CRC
  for (const unsigned char v : kVersion) e.u8(v);
  e.i32(p.x);
  e.i32(p.y);
  e.i32(p.width);
  e.i32(p.height);
  e.u16(p.scroll);
  e.text(p.preset);
  e.flag(p.autohide);
  e.i32(p.length);
  e.u8(p.unit);
  e.u16(p.count);
  e.flag(p.load);
  e.u8(static_cast<uint8_t>(entries));
  for (std::size_t i = 0; i < entries; ++i) e.text(p.history[i]);
  e.u8(p.digits);
  e.u8(p.priority);
  e.u8(p.threads);
  for (const Preferences::Row& row : p.rows) {
    e.u8(row.slot);
    e.flag(row.ticked);
  }
  e.flag(p.table_sort);
  for (const bool radio : {p.ks, p.ad, p.binomial, p.pv_min, p.pv_max}) e.flag(radio);
  e.flag(p.pearson_sort);
  e.u8(p.row_height);

  std::vector<unsigned char>& bytes = e.bytes();
  // A text with an inner zero byte is caught here: "a", zero, "b" counts as 3 bytes plus
  // terminator in `expected`, but is stored as 1 plus terminator.
  if (bytes.size() != kCrcSize + expected) return std::nullopt;
  const uint32_t crc = platform::crc32(std::span(bytes).subspan(kCrcSize));
  // Filled in last, since the CRC covers all the bytes behind it; low byte first, as read_le32
  // expects.
  for (std::size_t i = 0; i < kCrcSize; ++i) bytes[i] = static_cast<unsigned char>(crc >> (8 * i));
  // `bytes` refers to the encoder's member, so a plain return would copy the vector.
  return std::move(bytes);
}

void clamp_to_ranges(Preferences& p) {
  // A window on some screen of today's sizes, however far off the file puts it.
  p.x = std::clamp(p.x, -kLargestScreen, kLargestScreen);
  p.y = std::clamp(p.y, -kLargestScreen, kLargestScreen);
  p.width = std::clamp(p.width, kSmallestWindow, kLargestScreen);
  p.height = std::clamp(p.height, kSmallestWindow, kLargestScreen);
  p.length = std::clamp(p.length, 0, 999999999);
  p.unit = std::min<uint8_t>(p.unit, 2);
  p.count = std::clamp<uint16_t>(p.count, 1, 9999);
  p.digits = std::clamp<uint8_t>(p.digits, 3, 7);
  p.priority = std::min<uint8_t>(p.priority, 1);
  p.threads = std::clamp<uint8_t>(p.threads, 1, 30);
}

std::optional<Preferences> decode_preferences(std::span<const unsigned char> file) {
  // read_le32 and subspan below rely on these four bytes.
  if (file.size() < kCrcSize) return std::nullopt;
  const auto body = file.subspan(kCrcSize);
  if (platform::crc32(body) != read_le32(file)) return std::nullopt;
  if (body.size() < kFixedSize) return std::nullopt;

  Decoder d(body);
  Preferences p;
  // Read only to step over them.
  for (std::size_t i = 0; i < std::size(kVersion); ++i) d.u8();
  p.x = d.i32();
  p.y = d.i32();
  p.width = d.i32();
  p.height = d.i32();
  p.scroll = d.u16();
  p.preset = d.text();
  p.autohide = d.flag();
  p.length = d.i32();
  p.unit = d.u8();
  p.count = d.u16();
  p.load = d.flag();
  const uint8_t entries = d.u8();
  p.history.clear();
  // Stops at the first unterminated text, so a wrong count does not add up to 255 empty entries.
  for (int i = 0; i < entries && d.ok(); ++i) p.history.push_back(d.text());
  p.digits = d.u8();
  p.priority = d.u8();
  p.threads = d.u8();
  for (Preferences::Row& row : p.rows) {
    row.slot = d.u8();
    row.ticked = d.flag() || row.slot == slot::aql;
    // A row read past the end gets slot 0 and passes here; the ok() check after the last field
    // rejects it.
    if (row.slot > kNoSlot) return std::nullopt;
  }
  p.table_sort = d.flag();
  for (bool* radio : {&p.ks, &p.ad, &p.binomial, &p.pv_min, &p.pv_max}) *radio = d.flag();
  p.pearson_sort = d.flag();
  p.row_height = d.u8();
  // Left-over bytes mean that the fields were not where this order expects them, even though the
  // CRC matched.
  if (!d.ok() || !d.at_end()) return std::nullopt;
  clamp_to_ranges(p);
  return p;
}

PrefsReadResult read_preferences_file(const std::filesystem::path& path) {
  PrefsReadResult result;
  const WholeFile file = read_whole_file(path);
  switch (file.status) {
    case ReadStatus::missing:
    case ReadStatus::cannot_open:
      // The result still has its initial status, missing, and default preferences.
      return result;
    case ReadStatus::short_read:
    case ReadStatus::too_large:
      result.status = PrefsReadResult::Status::read_error;
      result.message = kPrefsReadError;
      return result;
    case ReadStatus::ok:
      break;
  }
  if (std::optional<Preferences> preferences = decode_preferences(file.bytes)) {
    result.status = PrefsReadResult::Status::loaded;
    result.preferences = std::move(*preferences);
  } else {
    result.status = PrefsReadResult::Status::corrupted;
    result.message = kPrefsCorrupted;
  }
  return result;
}

PrefsWriteResult write_preferences_file(const std::filesystem::path& path,
                                        const Preferences& preferences) {
  PrefsWriteResult result;
  const std::optional<std::vector<unsigned char>> bytes = encode_preferences(preferences);
  if (!bytes) {
    result.message = kPrefsEncodeError;
    return result;
  }
  AtomicFile file(path);
  if (!file.open()) {
    result.message = kPrefsWriteError;
    return result;
  }
  // Stays true when writing or committing fails below, which tells that case from a failed open.
  result.opened = true;
  // A failed write skips the commit, so an incomplete temporary file is never renamed over the old
  // one.
  if (!file.write(*bytes) || !file.commit()) {
    file.discard();
    result.message = kPrefsWriteError;
    return result;
  }
  result.committed = true;
  return result;
}

}  // namespace zorvalin
