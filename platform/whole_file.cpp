/*
 * Reads regular files whole under a size limit, and replaces files so that the target name holds
 * either the old content or the complete new one. Both read paths go through
 * open_regular_for_reading, which reports through errno. A replacement runs open, write, commit:
 * the data goes to a temporary file beside the target, which commit renames over it, and anything
 * uncommitted is removed by discard, at the latest in the destructor.
 */
#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/temporary_files.h"

namespace zorvalin {
namespace {

// Separates the temporary names made within one process, as the pid does between processes:
// ".tmp1234.0", then ".tmp1234.1".
std::atomic<unsigned> temporary_counter{0};

}  // namespace

int open_regular_for_reading(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; it is taken off again
  // once the file is known to be regular.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error_number = S_ISREG(info.st_mode) ? errno : S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    // Set after close(), which may itself change errno; callers tell EISDIR, EINVAL and ENOENT
    // apart by it.
    errno = error_number;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

std::optional<std::string> not_a_readable_regular_file(const std::filesystem::path& path) {
  const int fd = open_regular_for_reading(path);
  if (fd >= 0) {
    ::close(fd);
    return std::nullopt;
  }
  // A missing file is no objection here, so it gives the same answer as a readable one.
  if (errno == ENOENT) return std::nullopt;
  if (errno == EINVAL) return "it is a FIFO or a device, not a regular file";
  return std::string(std::strerror(errno));
}

WholeFile read_whole_file(const std::filesystem::path& path, std::size_t max_bytes) {
  WholeFile file;
  // Clears the bytes, so a read that broke off halfway never hands out partial content.
  auto failed = [&](ReadStatus status, int error_number) {
    file.status = status;
    file.error = path.string() + ": " + std::strerror(error_number);
    file.bytes.clear();
    return file;
  };
  const int fd = open_regular_for_reading(path);
  if (fd < 0) {
    if (errno == ENOENT) return file;
    // A directory, FIFO or device exists but holds no file to read.
    if (errno == EISDIR) return failed(ReadStatus::short_read, EISDIR);
    if (errno == EINVAL) {
      file.status = ReadStatus::short_read;
      file.error = path.string() + ": a FIFO or a device, not a regular file";
      return file;
    }
    return failed(ReadStatus::cannot_open, errno);
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error_number = errno;
    ::close(fd);
    return failed(ReadStatus::short_read, error_number);
  }
  // Checked before the resize, so an oversized file costs no memory. A size equal to max_bytes is
  // still accepted.
  if (static_cast<uint64_t>(std::max<off_t>(info.st_size, 0)) > max_bytes) {
    ::close(fd);
    file.status = ReadStatus::too_large;
    file.error = path.string() + ": the file is larger than " +
                 std::to_string(max_bytes >> 20) + " MiB, far more than it can sensibly hold";
    return file;
  }
  file.bytes.resize(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)));
  std::size_t done = 0;
  int error_number = 0;
  // read() may deliver less than asked, so the loop goes on until the size taken from fstat is
  // reached; bytes appended after that are not read.
  while (done < file.bytes.size()) {
    const ssize_t n = ::read(fd, file.bytes.data() + done, file.bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_number = n < 0 ? errno : EIO;   // EIO: the file ended before its size
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (error_number != 0) return failed(ReadStatus::short_read, error_number);
  file.status = ReadStatus::ok;
  return file;
}

AtomicFile::AtomicFile(std::filesystem::path target) : target_(std::move(target)) {}

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::fail(const std::filesystem::path& path, int error_number) {
  error_ = path.string() + ": " + std::strerror(error_number);
  return false;
}

bool AtomicFile::open() {
  // Drops a temporary file left from an earlier open, so that one object never holds two.
  discard();
  // A name of our own in the target's directory, so that the rename never crosses file systems.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".tmp%ld.%u", static_cast<long>(getpid()),
                  temporary_counter.fetch_add(1));
    std::filesystem::path candidate = target_;
    candidate += suffix;
    // O_EXCL refuses a name that already exists, even as a symbolic link; the loop then tries the
    // next counter value.
    fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temporary_ = std::move(candidate);
      temporary_ticket_ = platform::note_temporary_file(temporary_.c_str());
      break;
    }
    if (errno != EEXIST || attempt == 99) return fail(candidate, errno);
  }
  // Keep the permissions of the file being replaced.
  struct stat existing {};
  // fchmod is not subject to the umask, unlike the 0666 above, so the old mode is carried over
  // exactly. A target that does not exist yet keeps 0666 less the umask.
  if (::stat(target_.c_str(), &existing) == 0) ::fchmod(fd_, existing.st_mode & 07777);
  return true;
}

// Can be called repeatedly between open and commit, each call appending. After a failure the
// temporary file remains until discard.
bool AtomicFile::write(std::span<const unsigned char> bytes) {
  if (fd_ < 0) return fail(temporary_, EBADF);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(temporary_, errno);
    }
    if (n == 0) return fail(temporary_, EIO);
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool AtomicFile::write(std::string_view text) {
  return write(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

bool AtomicFile::commit() {
  if (fd_ < 0) return fail(temporary_, EBADF);
  // Flushed before the rename, so that after a crash the target's name does not stand for data
  // that never reached the disk. On failure the descriptor stays open for discard to close.
  if (::fsync(fd_) != 0) return fail(temporary_, errno);
  const int fd = fd_;
  // Given up before close(), because even a failed close may have released the number, and discard
  // must not close it again.
  fd_ = -1;
  if (::close(fd) != 0) {
    const int error_number = errno;
    ::unlink(temporary_.c_str());
    forget_temporary();
    return fail(target_, error_number);
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int error_number = errno;
    ::unlink(temporary_.c_str());
    forget_temporary();
    // Names the target, since temporary_ has just been cleared.
    return fail(target_, error_number);
  }
  forget_temporary();
  return true;
}

// Does nothing after a successful commit, which leaves no descriptor and an empty temporary_; the
// destructor therefore cannot touch the new file.
void AtomicFile::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    forget_temporary();
  }
}

// Called after the unlink or rename, so that a signal arriving in between still finds the file
// noted.
void AtomicFile::forget_temporary() {
  platform::forget_temporary_file(temporary_ticket_);
  temporary_ticket_ = -1;
  temporary_.clear();
}

std::string replace_file(const std::filesystem::path& target, std::string_view content) {
  AtomicFile file(target);
  // The first step that fails ends the chain, and the destructor removes what was written. An
  // empty result means success.
  if (!file.open() || !file.write(content) || !file.commit()) return file.error();
  return {};
}

}  // namespace zorvalin
