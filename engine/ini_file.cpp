#include "engine/ini_file.h"

#include <algorithm>
#include <climits>

#include "engine/whole_file.h"

namespace zorvalin {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_control(char c) {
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

int parse_profile_int(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Accumulate the magnitude up to just past the 32-bit range, then saturate.
  constexpr long long kLimit = static_cast<long long>(INT_MAX) + 1;
  long long magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    magnitude = std::min(magnitude * 10 + (text[i] - '0'), kLimit);
  const long long value = negative ? -magnitude : magnitude;
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

IniDocument::Line IniDocument::classify(std::string raw) {
  Line line;
  line.raw = std::move(raw);
  const std::string_view text = trim(line.raw);
  if (text.empty() || text.front() == ';' || text.front() == '#') return line;
  if (text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) {
      // Ends the section before it; the lines under it belong to no section.
      line.kind = Kind::broken_header;
    } else {
      line.kind = Kind::header;
      line.name = std::string(text.substr(1, close - 1));
    }
    return line;
  }
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return line;
  const std::string_view key = trim(text.substr(0, equals));
  if (key.empty()) return line;
  line.kind = Kind::key;
  line.name = std::string(key);
  line.value = std::string(trim(text.substr(equals + 1)));
  return line;
}

IniDocument IniDocument::parse(std::string_view text) {
  IniDocument document;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    document.lines_.push_back(classify(std::string(raw)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return document;
}

std::string IniDocument::text() const {
  std::string out;
  for (const Line& line : lines_) {
    out += line.raw;
    out += '\n';
  }
  return out;
}

std::vector<std::string> IniDocument::section_names() const {
  std::vector<std::string> names;
  for (const Line& line : lines_)
    if (line.kind == Kind::header && std::find(names.begin(), names.end(), line.name) == names.end())
      names.push_back(line.name);
  return names;
}

std::size_t IniDocument::find_section(std::string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == Kind::header && lines_[i].name == section) return i;
  return std::string::npos;
}

std::size_t IniDocument::section_end(std::size_t header) const {
  std::size_t i = header + 1;
  while (i < lines_.size() && lines_[i].kind != Kind::header && lines_[i].kind != Kind::broken_header) ++i;
  return i;
}

bool IniDocument::has_section(std::string_view section) const {
  return find_section(section) != std::string::npos;
}

std::optional<std::string> IniDocument::get(std::string_view section, std::string_view key) const {
  const std::size_t header = find_section(section);
  if (header == std::string::npos) return std::nullopt;
  const std::size_t end = section_end(header);
  for (std::size_t i = header + 1; i < end; ++i)
    if (lines_[i].kind == Kind::key && lines_[i].name == key) return lines_[i].value;
  return std::nullopt;
}

int IniDocument::get_int(std::string_view section, std::string_view key) const {
  const std::optional<std::string> value = get(section, key);
  return value ? parse_profile_int(*value) : 0;
}

bool IniDocument::is_writable_section(std::string_view section) {
  return section.find(']') == std::string_view::npos && !has_control(section);
}

bool IniDocument::is_writable_key(std::string_view key) {
  return !key.empty() && key.find('=') == std::string_view::npos && !has_control(key) &&
         key.front() != '[' && key.front() != ';' && key.front() != '#' && !is_blank(key.front()) &&
         !is_blank(key.back());
}

bool IniDocument::set(std::string_view section, std::string_view key, std::string_view value) {
  if (!is_writable_section(section) || !is_writable_key(key)) return false;
  value = value.substr(0, value.find_first_of("\r\n"));
  Line line = classify(std::string(key) + "=" + std::string(value));

  const std::size_t header = find_section(section);
  if (header == std::string::npos) {
    std::string header(1, '[');
    header.append(section);
    header += ']';
    lines_.push_back(classify(std::move(header)));
    lines_.push_back(std::move(line));
    return true;
  }
  const std::size_t end = section_end(header);
  std::size_t insert_at = header + 1;   // after the section's last non-empty line
  for (std::size_t i = header + 1; i < end; ++i) {
    if (lines_[i].kind == Kind::key && lines_[i].name == key) {
      lines_[i] = std::move(line);
      return true;
    }
    if (!trim(lines_[i].raw).empty()) insert_at = i + 1;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert_at), std::move(line));
  return true;
}

bool IniDocument::set_int(std::string_view section, std::string_view key, int value) {
  return set(section, key, std::to_string(value));
}

void IniDocument::remove_section(std::string_view section) {
  for (std::size_t i = 0; i < lines_.size();) {
    if (lines_[i].kind == Kind::header && lines_[i].name == section)
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i),
                   lines_.begin() + static_cast<std::ptrdiff_t>(section_end(i)));
    else
      ++i;
  }
}

void IniDocument::remove_preset(std::string_view name) {
  remove_section(name);
  const std::string prefix = std::string(name) + "/";
  for (const std::string& section : section_names())
    if (section.compare(0, prefix.size(), prefix) == 0) remove_section(section);
}

IniDocument IniFile::read() const {
  const WholeFile file = read_whole_file(path_);
  return IniDocument::parse(
      std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()));
}

std::optional<IniDocument> IniFile::read_for_update() {
  const WholeFile file = read_whole_file(path_);
  if (file.status == ReadStatus::cannot_open || file.status == ReadStatus::short_read) {
    // Rewriting a file we could not read would lose everything in it.
    error_ = file.error;
    return std::nullopt;
  }
  return IniDocument::parse(
      std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()));
}

bool IniFile::write(const IniDocument& document) {
  error_ = replace_file(path_, document.text());
  return error_.empty();
}

bool IniFile::update(const std::function<bool(IniDocument&)>& change) {
  error_.clear();
  std::optional<IniDocument> document = read_for_update();
  if (!document) return false;
  const std::string before = document->text();
  if (!change(*document)) return false;
  if (document->text() == before) return true;   // nothing to rewrite
  return write(*document);
}

int IniFile::read_int(std::string_view section, std::string_view key) const {
  return read().get_int(section, key);
}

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
