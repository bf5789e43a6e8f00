// Reading and replacing a file as a whole. A replacement goes into a temporary file beside the
// target, which is renamed over the target only when everything has been written: a reader, or
// the next start after a crash, sees the old file or the new one, never a mix of both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvalin {

// Opens `path` for reading only when it is a regular file: opened without blocking (a FIFO put
// in a file's place would otherwise wait for a writer for ever) and checked on the open file, so
// that a FIFO, a device (/dev/zero, /dev/urandom behind a link) or a directory is refused
// wherever a file is read, not only when the run starts. The descriptor (blocking again), or -1
// with errno set: EISDIR for a directory, EINVAL for another file that is not regular.
int open_regular_for_reading(const std::filesystem::path& path);

// Why `path`, which exists, cannot be read as a regular file ("it is a FIFO, a device or a
// directory, not a regular file", or the system's text); nothing when it can be, or when it does
// not exist (the caller says so in its own words).
std::optional<std::string> not_a_readable_regular_file(const std::filesystem::path& path);

enum class ReadStatus { ok, missing, cannot_open, short_read, too_large };

struct WholeFile {
  ReadStatus status = ReadStatus::missing;
  std::vector<unsigned char> bytes;   // the whole file when ok
  std::string error;                  // "<path>: <system error text>" when not ok and not missing
};

// Reads the whole file. missing: it does not exist; cannot_open: it exists but cannot be opened
// for reading; short_read also for a directory, FIFO or device in the file's place; short_read: fewer bytes than its size could be read; too_large: it holds more
// than `max_bytes` (nothing is read then).
WholeFile read_whole_file(const std::filesystem::path& path, std::size_t max_bytes = SIZE_MAX);

class AtomicFile {
 public:
  explicit AtomicFile(std::filesystem::path target);
  ~AtomicFile();   // discards an uncommitted temporary file
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file in the target's directory, with the target's permissions when
  // the target exists. False (with error()) when it cannot be created.
  bool open();
  // False (with error()) unless every byte was stored.
  bool write(std::span<const unsigned char> bytes);
  bool write(std::string_view text);
  // Flushes the temporary file to disk and renames it over the target.
  bool commit();
  // Removes the temporary file; the target stays as it was.
  void discard();

  // The failure as "<path>: <system error text>".
  const std::string& error() const { return error_; }

 private:
  bool fail(const std::filesystem::path& path, int error_number);
  void forget_temporary();

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  int temporary_ticket_ = -1;   // the temporary file as noted for removal on a fatal signal
  int fd_ = -1;
  std::string error_;
};

// Writes `content` to `target` through an AtomicFile; an empty string on success, else the error.
std::string replace_file(const std::filesystem::path& target, std::string_view content);

}  // namespace zorvalin
