/*
 * Parses INI text into blocks of lines that keep their raw text and line endings, so that whatever
 * is not edited is written back unchanged. A header, even a broken one, starts a new block, and
 * first_block_ maps a section name to the index of the first block that has it. IniFile adds the
 * disk: its readers parse the file afresh on each call, while its changes go through update, which
 * reads, applies a callback and replaces the file only if the text differs.
 */
#include "settings/ini_file.h"

#include <algorithm>
#include <climits>

#include "platform/whole_file.h"

namespace zorvalin {
namespace {

// Only space and tab count, so trim leaves a stray CR in a name or value.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_control(char c) {
  // Without the cast, a byte of a UTF-8 character would be negative where char is signed, and
  // would pass for a control character.
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

bool has_control(std::string_view text) { return std::any_of(text.begin(), text.end(), is_control); }

}  // namespace

// Takes leading blanks, one optional sign and then digits up to the first other character: "
// 12abc" gives 12, while "abc" and an empty text give 0.
int parse_profile_int(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Accumulate the magnitude up to just past the 32-bit range, then saturate.
  constexpr long long kLimit = static_cast<long long>(INT_MAX) + 1;
  // The limit is applied at each digit, so a number of any length cannot overflow. "-2147483648"
  // comes out exact, as kLimit is 2147483648; the same digits without the minus are clamped to
  // 2147483647.
  long long magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    magnitude = std::min(magnitude * 10 + (text[i] - '0'), kLimit);
  const long long value = negative ? -magnitude : magnitude;
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// Records where the name and value lie in the raw line: " key = 5" gives name_at 1, name_size 3,
// value_at 7 and value_size 1. Lines that are neither header nor key keep their raw text too, so
// they survive a rewrite.
IniDocument::Line IniDocument::classify(std::string raw, Ending ending) {
  Line line;
  // Moved into the line before any trimming, because the offsets are measured from line.raw.
  // Offsets stay right when the Line is moved later; pointers into a short string would not.
  line.raw = std::move(raw);
  line.ending = ending;
  const std::string_view text = trim(line.raw);
  // Offsets into the raw text, for the name and value views.
  const auto at = [&](std::string_view part) {
    return static_cast<uint32_t>(part.data() - line.raw.data());
  };
  const auto size = [](std::string_view part) { return static_cast<uint32_t>(part.size()); };
  if (text.empty() || text.front() == ';' || text.front() == '#') return line;
  if (text.front() == '[') {
    // The first ']' ends the name, and blanks inside the brackets belong to it: "[ a ]" is the
    // section " a ".
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) {
      line.kind = Kind::broken_header;
    } else {
      line.kind = Kind::header;
      const std::string_view name = text.substr(1, close - 1);
      line.name_at = at(name);
      line.name_size = size(name);
    }
    return line;
  }
  // Split at the first '=', so "a=b=c" is the key "a" with the value "b=c".
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return line;
  const std::string_view key = trim(text.substr(0, equals));
  if (key.empty()) return line;
  line.kind = Kind::key;
  const std::string_view value = trim(text.substr(equals + 1));
  line.name_at = at(key);
  line.name_size = size(key);
  line.value_at = at(value);
  line.value_size = size(value);
  return line;
}

IniDocument IniDocument::parse(std::string_view text) {
  IniDocument document;
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    Ending ending = Ending::none;
    if (end != std::string_view::npos) {
      // One CR before the LF belongs to the line ending; any other CR is the line's own.
      const bool crlf = !raw.empty() && raw.back() == '\r';
      if (crlf) raw.remove_suffix(1);
      ending = crlf ? Ending::crlf : Ending::lf;
      // The ending of the first line also serves text() when it has to end a line that had none.
      if (first) document.new_line_ending_ = ending;
      first = false;
    }
    Line line = classify(std::string(raw), ending);
    if (line.kind == Kind::header || line.kind == Kind::broken_header) {
      // A broken header opens a block as well, so the keys below it do not fall into the section
      // above, and no lookup finds them.
      document.blocks_.push_back(Block{true, std::move(line), {}});
    } else {
      // Lines before the first header land here too, so blocks_ must already hold a block when
      // parsing starts.
      document.blocks_.back().body.push_back(std::move(line));
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  document.rebuild_index();
  return document;
}

// try_emplace leaves an existing entry alone: with the same header at blocks 1 and 3, lookups go
// to 1. This has to run after blocks are erased, since the stored indexes shift.
void IniDocument::rebuild_index() {
  first_block_.clear();
  for (std::size_t b = 0; b < blocks_.size(); ++b)
    if (blocks_[b].has_head && blocks_[b].head.kind == Kind::header)
      first_block_.try_emplace(std::string(blocks_[b].head.name()), b);
}

std::string IniDocument::text() const {
  std::string out;
  const Line* last = nullptr;
  auto write = [&](const Line& line) {
    // Without this, a line added after a last line that had no ending would run on in the same
    // line.
    if (last && last->ending == Ending::none) out += ending_text(new_line_ending_);   // no longer last
    out += line.raw;
    out += ending_text(line.ending);
    last = &line;
  };
  for (const Block& block : blocks_) {
    if (block.has_head) write(block.head);
    for (const Line& line : block.body) write(line);
  }
  return out;
}

std::vector<std::string> IniDocument::section_names() const {
  std::vector<std::string> names;
  for (std::size_t b = 0; b < blocks_.size(); ++b) {
    const Block& block = blocks_[b];
    // A name is listed at its first header only.
    if (block.has_head && block.head.kind == Kind::header &&
        first_block_.find(block.head.name())->second == b)
      names.emplace_back(block.head.name());
  }
  return names;
}

// The pointer leads into blocks_, so adding or erasing a block may invalidate it.
const IniDocument::Block* IniDocument::find_section(std::string_view section) const {
  const auto found = first_block_.find(section);
  return found == first_block_.end() ? nullptr : &blocks_[found->second];
}

IniDocument::Block* IniDocument::find_section(std::string_view section) {
  const auto found = first_block_.find(section);
  return found == first_block_.end() ? nullptr : &blocks_[found->second];
}

bool IniDocument::has_section(std::string_view section) const {
  return find_section(section) != nullptr;
}

// Searches only the first block of that name, and the first matching key in it wins; duplicates
// further down are not seen. A key with an empty value gives an empty string, not nullopt.
std::optional<std::string> IniDocument::get(std::string_view section, std::string_view key) const {
  const Block* block = find_section(section);
  if (!block) return std::nullopt;
  for (const Line& line : block->body)
    if (line.kind == Kind::key && line.name() == key) return std::string(line.value());
  return std::nullopt;
}

// A missing key and a value without a leading number both give 0; use get to tell them apart.
int IniDocument::get_int(std::string_view section, std::string_view key) const {
  const std::optional<std::string> value = get(section, key);
  return value ? parse_profile_int(*value) : 0;
}

bool IniDocument::is_writable_section(std::string_view section) {
  // The name must read back as written: a ']' would end it early and a line break would split the
  // header.
  return section.find(']') == std::string_view::npos && !has_control(section);
}

bool IniDocument::is_writable_key(std::string_view key) {
  // Each refused form would parse as something else: '=' would cut the key short, a leading '['
  // would make a header, ';' or '#' a comment, and outer blanks would be trimmed away.
  return !key.empty() && key.find('=') == std::string_view::npos && !has_control(key) &&
         key.front() != '[' && key.front() != ';' && key.front() != '#' && !is_blank(key.front()) &&
         !is_blank(key.back());
}

bool IniDocument::set(std::string_view section, std::string_view key, std::string_view value) {
  if (!is_writable_section(section) || !is_writable_key(key)) return false;
  // Cut at the first line break, so that a value cannot add lines of its own: "a\nb" is stored as
  // "a". Outer blanks are written, but get returns the value without them.
  value = value.substr(0, value.find_first_of("\r\n"));
  std::string raw(key);
  raw += '=';
  raw.append(value);

  Block* block = find_section(section);
  if (!block) {
    std::string header(1, '[');
    header.append(section);
    header += ']';
    blocks_.push_back(Block{true, make_line(std::move(header)), {}});
    blocks_.back().body.push_back(make_line(std::move(raw)));
    // Appending shifts no existing index, so one new entry is enough and no rebuild is needed.
    first_block_.try_emplace(std::string(section), blocks_.size() - 1);
    return true;
  }
  std::size_t insert_at = 0;   // after the section's last non-empty line
  for (std::size_t i = 0; i < block->body.size(); ++i) {
    Line& line = block->body[i];
    if (line.kind == Kind::key && line.name() == key) {
      // The line becomes plain key=value: blanks around the '=' are lost, but its line ending
      // stays.
      line = classify(std::move(raw), line.ending);
      return true;
    }
    // For a body of "a=1" and two empty lines this ends at 1, so a new key goes above the empty
    // lines that separate the next section. With no such line it stays 0, right below the header.
    if (!trim(line.raw).empty()) insert_at = i + 1;
  }
  block->body.insert(block->body.begin() + static_cast<std::ptrdiff_t>(insert_at),
                     make_line(std::move(raw)));
  return true;
}

bool IniDocument::set_int(std::string_view section, std::string_view key, int value) {
  return set(section, key, std::to_string(value));
}

void IniDocument::remove_section(std::string_view section) {
  if (!has_section(section)) return;
  std::erase_if(blocks_, [&](const Block& block) { return is_section(block, section); });
  rebuild_index();
}

void IniDocument::remove_preset(std::string_view name) {
  // The slash keeps similar names apart: "fast" removes [fast] and [fast/x] but not [faster].
  const std::string prefix = std::string(name) + "/";
  const auto belongs = [&](const Block& block) {
    return block.has_head && block.head.kind == Kind::header &&
           (block.head.name() == name || block.head.name().starts_with(prefix));
  };
  std::erase_if(blocks_, belongs);
  rebuild_index();
}

namespace {

IniDocument parse_file(const WholeFile& file) {
  return IniDocument::parse(
      std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()));
}

}  // namespace

// The status is dropped: a file that cannot be read gives an empty document, just like a missing
// one. problem() tells the two apart.
IniDocument IniFile::read() const { return parse_file(read_whole_file(path_, kMaxIniFileBytes)); }

std::optional<std::string> IniFile::problem() const {
  const WholeFile file = read_whole_file(path_, kMaxIniFileBytes);
  if (file.status == ReadStatus::ok || file.status == ReadStatus::missing) return std::nullopt;
  return file.error;
}

std::optional<IniDocument> IniFile::read_for_update() {
  const WholeFile file = read_whole_file(path_, kMaxIniFileBytes);
  if (file.status != ReadStatus::ok && file.status != ReadStatus::missing) {
    // Rewriting a file we could not read would lose everything in it.
    error_ = file.error;
    return std::nullopt;
  }
  return parse_file(file);
}

bool IniFile::write(const IniDocument& document) {
  error_ = replace_file(path_, document.text());
  return error_.empty();
}

// `change` returns false to give up without writing. As error_ is cleared at the start, the
// callback has to set it itself, as the one in write_text does.
bool IniFile::update(const std::function<bool(IniDocument&)>& change) {
  error_.clear();
  std::optional<IniDocument> document = read_for_update();
  if (!document) return false;
  const std::string before = document->text();
  if (!change(*document)) return false;
  // Deleting a section from a missing file ends here, since both texts are empty, and so creates
  // no file.
  if (document->text() == before) return true;   // nothing to rewrite
  return write(*document);
}

// Reads and parses the whole file for one value; for several values from the same state of the
// file, call read() once and query the document.
int IniFile::read_int(std::string_view section, std::string_view key) const {
  return read().get_int(section, key);
}

// A missing key and an empty value both give an empty string.
std::string IniFile::read_text(std::string_view section, std::string_view key) const {
  return read().get(section, key).value_or(std::string());
}

bool IniFile::write_int(std::string_view section, std::string_view key, int value) {
  return write_text(section, key, std::to_string(value));
}

bool IniFile::write_text(std::string_view section, std::string_view key, std::string_view text) {
  return update([&](IniDocument& document) {
    if (document.set(section, key, text)) return true;
    error_ = "the section \"" + std::string(section) + "\" or the key \"" + std::string(key) +
             "\" cannot be written in an INI file";
    return false;
  });
}

// Succeeds when the section is absent, too; only a failed read or write returns false.
bool IniFile::delete_section(std::string_view section) {
  return update([&](IniDocument& document) {
    document.remove_section(section);
    return true;
  });
}

bool IniFile::delete_preset(std::string_view name) {
  return update([&](IniDocument& document) {
    document.remove_preset(name);
    return true;
  });
}

}  // namespace zorvalin
