// Our reader and writer of INI files ("[section]" lines, then "key=value" lines), with the
// behaviour of the Windows private-profile functions that presets.ini was made for: section
// names kept as stored, the first of duplicate sections or keys wins, an absent key reads as 0,
// integers are read from the leading digits of a value. Lines that are neither a section header
// nor a key line are ignored on reading and kept on rewriting, and so is every line a rewrite does
// not change, byte for byte (its line ending included). Names and keys are compared
// case-sensitively, as file names are on Linux. Reading and every change cost time linear in the
// file's size; files above kMaxIniFileBytes are refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zorvalin {

// The largest INI file read or rewritten: far above any real presets file (about 5 KB a preset).
inline constexpr std::size_t kMaxIniFileBytes = 16u << 20;

// The integer at the start of a profile value: blanks, an optional sign, decimal digits, and
// whatever follows ignored ("12x" is 12, "x" is 0). Values beyond the 32-bit range saturate to
// INT_MIN or INT_MAX, so that a control then clamps them to its own range.
int parse_profile_int(std::string_view text);

// An INI file in memory, kept line by line so that a rewrite changes only the lines it must.
class IniDocument {
  // Hashing that looks up a std::string key by a string_view without a copy.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };

 public:
  static IniDocument parse(std::string_view text);
  // The document as file text: its lines with their own endings; a line added by a change ends
  // like the document's first line.
  std::string text() const;

  // Every section name once, in the order of its first header.
  std::vector<std::string> section_names() const;
  bool has_section(std::string_view section) const;

  // The value of the first `key` in the first section named `section`, without surrounding
  // blanks; nothing when there is none.
  std::optional<std::string> get(std::string_view section, std::string_view key) const;
  // parse_profile_int of the value; 0 when the key is absent.
  int get_int(std::string_view section, std::string_view key) const;

  // Replaces the key's line in place, or appends the key at the end of its section, or appends
  // the section at the end of the document. A value is cut at its first line break. False, with
  // nothing changed, when the section name or the key cannot be written safely (see below).
  bool set(std::string_view section, std::string_view key, std::string_view value);
  bool set_int(std::string_view section, std::string_view key, int value);

  // Removes every section of that name: its header and all lines up to the next header.
  void remove_section(std::string_view section);
  // Removes section `name` and every section whose name begins with `name` + "/".
  void remove_preset(std::string_view name);

  // A section name must not hold "]" or a control character; a key must not be empty, hold
  // "=" or a control character, start with "[", ";" or "#", or start or end with a blank.
  static bool is_writable_section(std::string_view section);
  static bool is_writable_key(std::string_view key);

 private:
  enum class Kind { other, header, broken_header, key };
  enum class Ending : unsigned char { none, lf, crlf };   // none: a last line without one
  // Kept small: a presets file is mostly short lines, many thousands of them.
  struct Line {
    std::string raw;      // without its line ending
    Kind kind = Kind::other;
    Ending ending = Ending::lf;
    uint32_t name_at = 0, name_size = 0;     // the section name of a header, the key of a key line
    uint32_t value_at = 0, value_size = 0;   // the value of a key line
    std::string_view name() const { return std::string_view(raw).substr(name_at, name_size); }
    std::string_view value() const { return std::string_view(raw).substr(value_at, value_size); }
  };
  static const char* ending_text(Ending ending) {
    return ending == Ending::crlf ? "\r\n" : ending == Ending::lf ? "\n" : "";
  }
  // A header and the lines under it up to the next header; the first block holds the lines
  // before the first header and has no head. A broken header ("[" without "]") heads a block
  // that no name finds, so it ends the section before it.
  struct Block {
    bool has_head = false;
    Line head;
    std::vector<Line> body;
  };
  static Line classify(std::string raw, Ending ending);
  Line make_line(std::string raw) const { return classify(std::move(raw), new_line_ending_); }
  bool is_section(const Block& block, std::string_view section) const {
    return block.has_head && block.head.kind == Kind::header && block.head.name() == section;
  }
  // The first block headed `section`, or null.
  const Block* find_section(std::string_view section) const;
  Block* find_section(std::string_view section);
  void rebuild_index();

  std::vector<Block> blocks_{1};
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> first_block_;
  Ending new_line_ending_ = Ending::lf;
};

// An INI file on disk. Every call reads the file afresh and every change rewrites it whole
// through a temporary file that replaces it atomically; nothing is cached. A missing,
// unreadable or too large file reads as an empty one (problem() tells which), and is never
// rewritten.
class IniFile {
 public:
  explicit IniFile(std::filesystem::path path) : path_(std::move(path)) {}
  const std::filesystem::path& path() const { return path_; }

  // The section that the calls without a section name use.
  void set_section(std::string section) { section_ = std::move(section); }
  const std::string& section() const { return section_; }

  int read_int(std::string_view key) const { return read_int(section_, key); }
  int read_int(std::string_view section, std::string_view key) const;
  std::string read_text(std::string_view key) const { return read_text(section_, key); }
  std::string read_text(std::string_view section, std::string_view key) const;

  // Writes "%d" of the value, or the text. False (see error()) when the file cannot be
  // replaced or the name or key cannot be written safely.
  bool write_int(std::string_view key, int value) { return write_int(section_, key, value); }
  bool write_int(std::string_view section, std::string_view key, int value);
  bool write_text(std::string_view key, std::string_view text) { return write_text(section_, key, text); }
  bool write_text(std::string_view section, std::string_view key, std::string_view text);

  std::vector<std::string> section_names() const { return read().section_names(); }
  // Why the file cannot be read as a whole (it is larger than kMaxIniFileBytes, or unreadable);
  // nothing when it can, or when it does not exist (it then reads as empty).
  std::optional<std::string> problem() const;
  bool delete_section(std::string_view section);
  // Deletes section `name`, then every section whose name begins with `name` + "/".
  bool delete_preset(std::string_view name);

  // The whole file, for a batch of reads.
  IniDocument read() const;
  // Replaces the file with `document`. False with error() when that fails.
  bool write(const IniDocument& document);
  // A batch of changes in one rewrite: reads the file, lets `change` edit it and writes it back
  // unless `change` returns false or changed nothing. A file that exists but cannot be read is
  // not rewritten (false with error()), so that its content is not lost.
  bool update(const std::function<bool(IniDocument&)>& change);

  // The reason of the last failed write.
  const std::string& error() const { return error_; }

 private:
  std::optional<IniDocument> read_for_update();

  std::filesystem::path path_;
  std::string section_;
  std::string error_;
};

}  // namespace zorvalin
