/*
 * Loads a random number generator from a shared library and draws its 32-bit words into sequences.
 * load() must succeed before words are drawn, since RND_GetUL is the one function a library has to
 * export; the others are optional and their pointers may be null. fill() draws through words() in
 * chunks and adds up the time spent. Texts from the library are limited in length and have their
 * control characters replaced or refused before they are shown or used.
 */
#include "sources/generator_library.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/display_text.h"
#include "platform/thread_clock.h"

namespace zorvalin {

namespace {

constexpr const char* kLoadErrorTitle = "ERROR while loading the DLL.";
constexpr const char* kMissingWordFunction =
    "ERROR. Unable to get the RND function address in the DLL.";

std::string lower_case(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The name as it may appear in a log line: control characters become '?', and a long name is
// cut short.
std::string printable(std::string_view name) {
  constexpr std::size_t kShown = 64;
  std::string shown;
  for (char c : name.substr(0, kShown)) {
    // Unsigned, so that bytes from 0x80 up are kept and not taken for negative values below 0x20.
    const auto u = static_cast<unsigned char>(c);
    shown += (u < 0x20 || u == 0x7F) ? '?' : c;
  }
  if (name.size() > kShown) shown += "...";
  return shown;
}

}  // namespace

bool is_generator_path(std::string_view path) {
  // Without a slash, find_last_of() returns npos, and npos + 1 is 0, so the whole path is the
  // name. Directories do not count: "a.so.d/x" is no match, while "x.so.1" is.
  const std::string name = lower_case(path.substr(path.find_last_of('/') + 1));
  return name.ends_with(".so") || name.ends_with(".dll") || name.find(".so.") != std::string::npos;
}

GeneratorLibrary::LoadResult GeneratorLibrary::load(const std::string& path, MessageSink& log) {
  // The old library goes first, so a failed load leaves none loaded and no pointer into it.
  unload();
  if (!library_.open(path)) {
    return {false, std::string(kLoadErrorTitle) + "\n\nFailed with error " +
                       std::to_string(kLoadErrorCode) + ": " + library_.error()};
  }
  // Object-to-function pointer conversion: how dlsym results are used on POSIX systems.
  get_word_ = reinterpret_cast<WordFunction>(library_.symbol("RND_GetUL"));
  if (!get_word_) {
    library_.close();
    return {false, std::string(kMissingWordFunction) + "\n\n\"" + path +
                       "\" does not export RND_GetUL: it is not a generator library."};
  }
  get_name_ = reinterpret_cast<TextFunction>(library_.symbol("RND_GetName"));
  get_desc_ = reinterpret_cast<TextFunction>(library_.symbol("RND_GetDesc"));
  get_out_file_name_ = reinterpret_cast<TextFunction>(library_.symbol("RND_GetOutFileName"));
  skip_ = reinterpret_cast<SkipFunction>(library_.symbol("RND_Skip"));
  if (get_name_) settle_name(log);
  return {true, {}};
}

void GeneratorLibrary::settle_name(MessageSink& log) {
  std::string previous;
  const char* answer = nullptr;
  for (int pass = 1; pass <= kMaxNamePasses; ++pass) {
    // A word is drawn before each question, so settling moves the generator forward by one word
    // per pass. A steady name takes two passes; an empty or null one matches the empty start value
    // and settles in the first.
    get_word_();
    answer = get_name_();
    std::string current = answer ? answer : "";
    if (current == previous) {
      settled_name_ = text_of(answer);
      return;
    }
    previous = std::move(current);
  }
  settled_name_ = text_of(answer);
  log.append("The generator's name did not settle after " + std::to_string(kMaxNamePasses) +
             " passes (it changes at every call); using the last one: \"" +
             printable(previous) + "\"\n");
}

void GeneratorLibrary::unload() {
  get_word_ = nullptr;
  get_name_ = get_desc_ = get_out_file_name_ = nullptr;
  skip_ = nullptr;
  // The settled name belongs to the library being closed and must not outlive it.
  settled_name_.reset();
  library_.close();
}

// A library's text as the program shows it: read no further than one byte past the display
// limit (an unterminated or huge text is cut, not scanned to its end), control characters
// escaped.
std::optional<std::string> GeneratorLibrary::text_of(const char* text, bool keep_line_breaks) {
  if (!text) return std::nullopt;
  const std::size_t length = strnlen(text, kMaxDisplayTextBytes + 1);
  return escaped_for_display(std::string_view(text, length), kMaxDisplayTextBytes, keep_line_breaks);
}

std::optional<std::string> GeneratorLibrary::text_of(TextFunction function, bool keep_line_breaks) {
  // A function the library does not export and one that answers null give the same result, no
  // text.
  return function ? text_of(function(), keep_line_breaks) : std::nullopt;
}

// Asks the library again at each call and does not return the settled name.
std::optional<std::string> GeneratorLibrary::name() const { return text_of(get_name_); }

std::optional<std::string> GeneratorLibrary::description() const {
  return text_of(get_desc_, /*keep_line_breaks=*/true);
}

// Both parts are empty when the library suggests no name; otherwise there is either an accepted
// name or a message saying why it was refused.
GeneratorLibrary::OutFileName GeneratorLibrary::report_file_name() const {
  const char* answer = get_out_file_name_ ? get_out_file_name_() : nullptr;
  if (!answer || answer[0] == '\0') return {};
  // Read no further than one byte past the limit, so an unterminated or huge text is refused
  // without being scanned to its end.
  const std::size_t length = strnlen(answer, kMaxOutFileNameLength + 1);
  const std::string_view name(answer, length);
  const char* reason = nullptr;
  // The extra byte read above tells a name that is too long from one that just fits.
  if (length > kMaxOutFileNameLength) {
    reason = "it is longer than 255 characters";
  } else if (name.find('/') != std::string_view::npos) {
    reason = "it has directory parts";
  } else if (name == "." || name == "..") {
    reason = "it names a directory";
  } else {
    for (char c : name) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u == 0x7F) {
        reason = "it contains control characters";
        break;
      }
    }
  }
  if (!reason) return {std::string(name), {}};
  return {std::nullopt, "The generator's report file name \"" + printable(name) +
                            "\" was not used: " + reason +
                            ". The report goes to the default file instead.\n"};
}

bool GeneratorLibrary::skip(uint64_t words) const {
  if (skip_) {
    skip_(words);
    return true;
  }
  // Here the words are drawn and thrown away, so the cost grows with their number; false reports
  // this slower way, not a failure.
  for (uint64_t i = 0; i < words; ++i) get_word_();
  return false;
}

double GeneratorLibrary::fill(CurrentSequence& sequence,
                              const std::function<void(double share)>& after_chunk) const {
  const uint32_t bits = sequence.bits();
  // Written so that n close to 2^32 cannot overflow.
  const std::size_t calls = bits / 32 + (bits % 32 != 0 ? 1 : 0);
  uint32_t* words = sequence.words();
  double seconds = 0;
  for (std::size_t done = 0; done < calls;) {
    const std::size_t chunk = std::min(kFillChunkWords, calls - done);
    // The local pointer hides the method of the same name, hence this->. The callback below runs
    // outside the timed stretch, so its time is not counted.
    seconds += this->words(words + done, chunk);
    done += chunk;
    if (after_chunk) after_chunk(static_cast<double>(done) / static_cast<double>(calls));
  }
  // Needed after the last draw, which writes a whole word even when the sequence ends inside it.
  sequence.clear_tail();
  return seconds;
}

double GeneratorLibrary::words(uint32_t* out, std::size_t count) const {
  // The clock is read once before and once after the loop, so its own cost is not paid for every
  // word.
  const double start = platform::monotonic_seconds();
  for (std::size_t i = 0; i < count; ++i) out[i] = get_word_();
  return platform::monotonic_seconds() - start;
}

}  // namespace zorvalin
