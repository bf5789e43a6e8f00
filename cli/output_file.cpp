#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zorvalin::cli {

LockedOutputFile::~LockedOutputFile() { close(); }

bool LockedOutputFile::open(const std::string& path, Contents contents) {
  close();
  path_ = path;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd_ < 0 && errno == ENOENT) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created_ = fd_ >= 0;
  }
  if (fd_ < 0) {
    error_ = "cannot open \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    error_ = errno == EWOULDBLOCK
                 ? "\"" + path + "\" is being written by another run (it is locked)"
                 : "cannot lock \"" + path + "\": " + std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    created_ = false;
    return false;
  }
  struct stat info {};
  // Pipes and devices (/dev/stdout) have nothing to empty.
  if (contents == Contents::empty && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) &&
      ::ftruncate(fd_, 0) != 0) {
    error_ = "cannot empty \"" + path + "\": " + std::strerror(errno);
    close();
    return false;
  }
  return true;
}

bool LockedOutputFile::write(std::string_view text) {
  created_ = false;
  while (!text.empty()) {
    const ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = "writing \"" + path_ + "\" failed: " + std::strerror(n < 0 ? errno : EIO);
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void LockedOutputFile::close_removing_if_unused() {
  if (fd_ < 0) return;
  // Only while the name still leads to our file: a report renamed over it is not ours to remove.
  struct stat ours {}, named {};
  if (created_ && ::fstat(fd_, &ours) == 0 && ours.st_size == 0 && ::stat(path_.c_str(), &named) == 0 &&
      named.st_dev == ours.st_dev && named.st_ino == ours.st_ino)
    ::unlink(path_.c_str());
  close();
}

void LockedOutputFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  created_ = false;
}

}  // namespace zorvalin::cli
