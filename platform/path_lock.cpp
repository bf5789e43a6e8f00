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

namespace zorvalin::platform {
namespace {

// FNV-1a over the canonical path: the lock file's name.
uint64_t path_hash(const std::string& text) {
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

}  // namespace

PathLock::PathLock(PathLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(std::move(other.error_)) {}

PathLock& PathLock::operator=(PathLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    error_ = std::move(other.error_);
  }
  return *this;
}

namespace {

// `directory`, created with mode 0700 when missing, if it is a real directory of ours that no
// one else can write into (in a shared directory such as /tmp someone else may have made the
// name first). Empty, with `error` set, otherwise.
std::filesystem::path private_directory(const std::filesystem::path& directory, std::string& error) {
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

}  // namespace

std::filesystem::path PathLock::lock_directory(std::string& error) {
  // The session's runtime directory when it is usable (it may be named but missing, as in some
  // containers), else one of our own in /tmp.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    std::string ignored;
    const std::filesystem::path directory =
        private_directory(std::filesystem::path(runtime) / "zorvalin-locks", ignored);
    if (!directory.empty()) return directory;
  }
  return private_directory("/tmp/zorvalin-locks-" + std::to_string(::geteuid()), error);
}

PathLock::Result PathLock::acquire(const std::filesystem::path& path) {
  release();
  const std::filesystem::path directory = lock_directory(error_);
  if (directory.empty()) return Result::failed;
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.lock",
                static_cast<unsigned long long>(path_hash(canonical_form(path).string())));
  const std::filesystem::path lock_file = directory / name;
  const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error_ = "cannot open the lock file \"" + lock_file.string() + "\": " + std::strerror(errno);
    return Result::failed;
  }
  // flock locks belong to the open file description: a second PathLock of this process on the
  // same path opens its own description and is refused like another process.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int lock_error = errno;
    ::close(fd);
    if (lock_error == EWOULDBLOCK) return Result::held_elsewhere;
    error_ = "cannot lock \"" + lock_file.string() + "\": " + std::strerror(lock_error);
    return Result::failed;
  }
  fd_ = fd;
  return Result::locked;
}

void PathLock::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace zorvalin::platform
