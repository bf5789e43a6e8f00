// Bit-file input: one file or a wildcard series of files, taken in name order as one continuous
// stream of raw bytes and cut into consecutive sequences of n bits. Cuts fall at bit granularity:
// n need not be a multiple of 8, and the next sequence starts at the very next bit of the stream.
// Bit i of a sequence is bit (i mod 8) of its byte, least significant first, so four consecutive
// bytes form one little-endian word of CurrentSequence. A sequence may span several files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/current_sequence.h"
#include "core/message_sink.h"

namespace zorvalin {

// The source path that names the process's standard input.
inline constexpr const char* kStandardInputPath = "-";
inline constexpr const char* kStandardInputName = "standard input";

// The files of a run, listed once at its start.
struct InputFileList {
  std::vector<std::string> names;   // last path component only, sorted case-insensitively
  std::vector<uint64_t> sizes;      // each file's size at listing time, in the order of names
  uint64_t total_bytes = 0;         // sum of the files' sizes at listing time
  std::string directory;            // the pattern up to and including its last "/", or empty
  bool standard_input = false;      // one stream, the process's standard input, of unknown size

  std::size_t count() const { return names.size(); }
};

// The list holding only standard input.
InputFileList standard_input_list();

// The regular files matching `pattern` (a path whose last component may hold "*" and "?"), or
// none when nothing but directories, or nothing at all, matches.
std::optional<InputFileList> list_input_files(const std::string& pattern);

// Why the file at `path` cannot be opened for reading, in the system's words ("Permission
// denied"); nothing when it can.
std::optional<std::string> unreadable_reason(const std::string& path);

// The sequence length in bits when the user leaves it at 0: the data split evenly over
// `sequence_count` sequences, in whole bytes. 0 when `sequence_count` is 0.
uint64_t derive_sequence_length(uint64_t total_bytes, uint64_t sequence_count);

enum class ReadOutcome {
  complete,      // every requested bit was delivered
  not_opened,    // a file could not be opened (already logged)
  short_input,   // the input ended, or a file could not be read (the latter already logged)
};

struct ReadResult {
  ReadOutcome outcome = ReadOutcome::complete;
  uint64_t bits = 0;   // bits delivered into this sequence
};

class BitFileReader {
 public:
  explicit BitFileReader(MessageSink& log) : log_(log) {}
  ~BitFileReader() { close_file(); }
  BitFileReader(const BitFileReader&) = delete;
  BitFileReader& operator=(const BitFileReader&) = delete;

  // Starts over on `files`: closes any open file, returns to the first file and drops the bits
  // left over from the last byte read. Called with no list at the start and end of a run.
  void reset(InputFileList files = {});

  const InputFileList& files() const { return files_; }

  // Bytes taken bit 7 first (as most hardware captures and NIST STS's binary mode store them)
  // instead of bit 0 first. Kept across reset().
  void set_msb_first(bool msb_first) { msb_first_ = msb_first; }

  // Moves to bit `bit` of the stream (counted from the first file's first bit) without reading
  // what lies before it: finds the file from the listed sizes and seeks within it. Beyond the
  // end, the next read is short. Standard input cannot seek; call right after reset().
  void seek_bit(uint64_t bit);

  // Fills the first `bits` bits of `sequence` with the next `bits` bits of the stream and zeroes
  // every bit after them, so nothing of an earlier sequence remains. `bits` must not exceed
  // sequence.bits(). After a short read only the bits delivered are kept.
  ReadResult read_sequence(CurrentSequence& sequence, uint64_t bits);

  // The name (without directory) of the file being read, or of the last file once the input is
  // exhausted: the file named in the loading-error message. Empty without files.
  const std::string& current_file_name() const;

 private:
  enum class FillStatus { complete, not_opened, short_input };
  struct Fill {
    FillStatus status;
    std::size_t bytes;
  };

  Fill fill_bytes(unsigned char* dst, std::size_t count);
  bool open_current();
  void close_file();

  MessageSink& log_;
  InputFileList files_;
  std::size_t index_ = 0;    // the file being read, or count() once the input is exhausted
  int fd_ = -1;
  uint32_t leftover_ = 0;    // stream bits read but not yet delivered, first bit lowest
  unsigned leftover_count_ = 0;   // 0..7
  bool msb_first_ = false;
};

}  // namespace zorvalin
