#include "platform/path_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace zorvalin::platform {
namespace {

// FNV-1a over the claim's key: the lock file's name.
uint64_t key_hash(const std::string& text) {
  uint64_t hash = 1469598103934665603ull;
  for (const unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

std::filesystem::path canonical_form(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return path.lexically_normal();
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal() : canonical;
}

// `directory`, created with mode 0700 when missing (its parents too, for the one under the
// cache directory), if it is a real directory of ours that no one else can write into. Empty,
// with `error` set, otherwise.
std::filesystem::path private_directory(const std::filesystem::path& directory, bool with_parents,
                                        std::string& error) {
  if (with_parents) {
    std::error_code ignored;
    std::filesystem::create_directories(directory.parent_path(), ignored);
  }
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot create the lock directory \"" + directory.string() + "\": " + std::strerror(errno);
    return {};
  }
  struct stat info {};
  if (::lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    error = "the lock directory \"" + directory.string() + "\" is not a private directory of this user";
    return {};
  }
  return directory;
}

// Whether `fd` is still the file at `path`: a claim that ended may have removed the file between
// our open and our lock, and a lock on a removed file would claim nothing.
bool still_at(int fd, const std::filesystem::path& path) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

PathLock::PathLock(PathLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), file_(std::move(other.file_)), error_(std::move(other.error_)) {}

PathLock& PathLock::operator=(PathLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    file_ = std::move(other.file_);
    error_ = std::move(other.error_);
  }
  return *this;
}

std::filesystem::path PathLock::lock_directory(std::string& error) {
  std::vector<std::pair<std::filesystem::path, bool>> candidates;
  // The session's runtime directory when it is usable (it may be named but missing, as in some
  // containers), then one of our own in /tmp, then one in the user's cache directory.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
    candidates.emplace_back(std::filesystem::path(runtime) / "zorvalin-locks", false);
  const char* temporary = std::getenv("TMPDIR");
  const std::filesystem::path shared = temporary && temporary[0] == '/' ? temporary : "/tmp";
  candidates.emplace_back(shared / ("zorvalin-locks-" + std::to_string(::geteuid())), false);
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/')
    candidates.emplace_back(std::filesystem::path(cache) / "zorvalin" / "locks", true);
  else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    candidates.emplace_back(std::filesystem::path(home) / ".cache" / "zorvalin" / "locks", true);
  std::string reasons;
  for (const auto& [directory, with_parents] : candidates) {
    std::string reason;
    const std::filesystem::path usable = private_directory(directory, with_parents, reason);
    if (!usable.empty()) return usable;
    reasons += (reasons.empty() ? "" : "; ") + reason;
  }
  error = reasons;
  return {};
}

PathLock::Result PathLock::acquire(const std::filesystem::path& path) {
  return acquire_key("path " + canonical_form(path).string());
}

PathLock::Result PathLock::acquire_file(dev_t device, ino_t inode) {
  return acquire_key("file " + std::to_string(device) + ":" + std::to_string(inode));
}

PathLock::Result PathLock::acquire_key(const std::string& key) {
  release();
  const std::filesystem::path directory = lock_directory(error_);
  if (directory.empty()) return Result::failed;
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.lock", static_cast<unsigned long long>(key_hash(key)));
  const std::filesystem::path lock_file = directory / name;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      error_ = "cannot open the lock file \"" + lock_file.string() + "\": " + std::strerror(errno);
      return Result::failed;
    }
    // flock locks belong to the open file description: a second PathLock of this process on the
    // same claim opens its own description and is refused like another process.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int lock_error = errno;
      ::close(fd);
      if (lock_error == EWOULDBLOCK) return Result::held_elsewhere;
      error_ = "cannot lock \"" + lock_file.string() + "\": " + std::strerror(lock_error);
      return Result::failed;
    }
    if (still_at(fd, lock_file)) {
      fd_ = fd;
      file_ = lock_file;
      return Result::locked;
    }
    ::close(fd);   // the claim before ours ended and removed the file: take the new one
  }
  error_ = "the lock file \"" + lock_file.string() + "\" keeps being replaced";
  return Result::failed;
}

void PathLock::release() {
  if (fd_ < 0) return;
  // Removed while still locked, so that whoever opens the name next makes a new file.
  ::unlink(file_.c_str());
  ::close(fd_);
  fd_ = -1;
  file_.clear();
}

}  // namespace zorvalin::platform
