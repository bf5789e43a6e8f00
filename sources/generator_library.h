// A user's generator library as a bit source. The library exports, with C linkage and no
// arguments:
//   uint32_t    RND_GetUL()          — required: the next 32 random bits
//   const char* RND_GetName()        — optional: the generator's name (null: none)
//   const char* RND_GetDesc()        — optional: a description for the report (null: none)
//   const char* RND_GetOutFileName() — optional: the report's file name (null or "": default)
// and, taking one argument:
//   void        RND_Skip(uint64_t words) — optional: advance as if RND_GetUL had been called
//                                           `words` times, for shards that start later on
// The texts stay owned by the library; every accessor here returns a copy. All calls are made
// on the caller's thread, one after another: the library needs no thread safety.
//
// Life of a run: load() at Start (opens the library, settles the name), fill() once per
// sequence, the report accessors at the end, unload() (or destruction) after the run. Loading
// again always starts the generator afresh as far as the library's own loading does.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/current_sequence.h"
#include "core/message_sink.h"
#include "platform/dynamic_library.h"

namespace zorvalin {

// True when `path` names a generator library: its last component ends in ".so" or ".dll" or
// contains ".so." (a versioned library such as "libgen.so.1"), compared case-insensitively, so
// "D:/gen/MyGen.DLL" counts and "rnd.sorted.bin" does not. Only this check ignores case; the
// library is opened by the path exactly as typed.
bool is_generator_path(std::string_view path);

class GeneratorLibrary {
 public:
  // How many passes the name-settling loop may make before it gives up on a name that keeps
  // changing and takes the last one.
  static constexpr int kMaxNamePasses = 1000;
  // The longest report file name accepted from RND_GetOutFileName (the usual file-name limit).
  static constexpr std::size_t kMaxOutFileNameLength = 255;

  // dlopen reports no error number; the code shown in the load-error text is always this one.
  static constexpr int kLoadErrorCode = 0;

  struct LoadResult {
    bool loaded = false;
    std::string error;   // the message-box text when not loaded
  };

  struct OutFileName {
    std::optional<std::string> name;   // a plain file name to use in the program directory
    std::string log_line;              // why a returned name was refused; empty otherwise
  };

  GeneratorLibrary() = default;
  GeneratorLibrary(const GeneratorLibrary&) = delete;
  GeneratorLibrary& operator=(const GeneratorLibrary&) = delete;

  // Opens the library at `path` (as typed; a path without "/" is taken relative to the current
  // directory) and looks up RND_GetUL. On failure nothing stays loaded and `error` holds:
  //   "ERROR while loading the DLL.\n\nFailed with error 0: <dlerror() text>" when the file
  //   cannot be opened as a shared library (missing, not a library, unresolved symbols);
  //   "ERROR. Unable to get the RND function address in the DLL." and why ("\"PATH\" does not
  //   export RND_GetUL: it is not a generator library.") when RND_GetUL is missing.
  // On success, when RND_GetName is exported, settles the name: each pass calls RND_GetUL once
  // (value discarded) and then RND_GetName, until a pass returns the same name as the one
  // before (the name before the first pass, and a null name, count as ""). A fixed name thus
  // costs two RND_GetUL calls, a null name one. After kMaxNamePasses passes without a repeat
  // the last name is kept and a line saying so goes to `log`.
  LoadResult load(const std::string& path, MessageSink& log);
  void unload();
  bool is_loaded() const { return get_word_ != nullptr; }

  // The name the settling loop ended with, for the status bar ("Generator: " + name); none
  // when RND_GetName is not exported or its last answer was null.
  const std::optional<std::string>& settled_name() const { return settled_name_; }

  // RND_GetName's and RND_GetDesc's answers now, for the report's "Generator name" and
  // "Description" lines; none when not exported or null.
  // Cut at kMaxDisplayTextBytes, control characters escaped (the description keeps its line
  // breaks).
  std::optional<std::string> name() const;
  std::optional<std::string> description() const;

  // RND_GetOutFileName's answer as the report's file name. None, with an empty log line, when
  // not exported or the answer is null or empty (the default name is used silently). None, with
  // a line for the message log, when the answer is not a plain file name: it contains "/" or a
  // control character, is "." or "..", or is longer than kMaxOutFileNameLength.
  OutFileName report_file_name() const;

  // Fills `sequence` with its sequence.bits() bits: ceil(n/32) calls of RND_GetUL, call i into
  // word i (bit j of the value is bit 32i + j of the sequence), then zeroes every bit from n on.
  // Returns the seconds spent in the calls. Must be loaded. `after_chunk`, when given, is called
  // with the share filled so far after every kFillChunkWords words, so that a long fill can show
  // its progress and notice a stop request.
  static constexpr std::size_t kFillChunkWords = std::size_t{1} << 22;   // 128 Mbit
  double fill(CurrentSequence& sequence, const std::function<void(double share)>& after_chunk = {}) const;

  // The next `count` words into `out` (the raw words of a bit selection); returns the seconds
  // spent in the calls. Must be loaded.
  double words(uint32_t* out, std::size_t count) const;

  // Advances the generator by `words` words: through RND_Skip when exported (returns true),
  // else by calling RND_GetUL that many times and dropping the values (returns false).
  bool skip(uint64_t words) const;

 private:
  using WordFunction = uint32_t (*)();
  using TextFunction = const char* (*)();
  using SkipFunction = void (*)(uint64_t);

  void settle_name(MessageSink& log);
  static std::optional<std::string> text_of(const char* text, bool keep_line_breaks = false);
  static std::optional<std::string> text_of(TextFunction function, bool keep_line_breaks = false);

  platform::DynamicLibrary library_;
  WordFunction get_word_ = nullptr;
  TextFunction get_name_ = nullptr;
  TextFunction get_desc_ = nullptr;
  TextFunction get_out_file_name_ = nullptr;
  SkipFunction skip_ = nullptr;
  std::optional<std::string> settled_name_;
};

}  // namespace zorvalin
