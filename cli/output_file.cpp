#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zorvalin::cli {

AppendedOutputFile::~AppendedOutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool AppendedOutputFile::fail(const std::string& what, int error_number) {
  error_ = what + " \"" + path_ + "\" failed: " + std::strerror(error_number);
  return false;
}

bool AppendedOutputFile::open() {
  // Only regular files: the path was checked before the run, and O_NONBLOCK keeps a FIFO put in
  // its place since then from blocking the run. A symbolic link is not followed unless it is
  // the user's own.
  constexpr int kFlags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK;
  fd_ = ::open(path_.c_str(), kFlags | O_NOFOLLOW, 0666);
  if (fd_ < 0 && errno == ELOOP) {
    if (const auto problem = foreign_link_problem(path_)) {
      error_ = "opening \"" + path_ + "\" refused: " + *problem;
      return false;
    }
    fd_ = ::open(path_.c_str(), kFlags, 0666);
  }
  if (fd_ < 0) return fail("opening", errno);
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    return fail("opening", EINVAL);
  }
  if (claims_)
    if (const auto problem = claims_->claim_file(info.st_dev, info.st_ino, {path_, "the p-value file"})) {
      ::close(fd_);
      fd_ = -1;
      error_ = *problem;
      return false;
    }
  // The claims above are this machine's; a lock on the file itself is also seen by runs on
  // other machines of a shared file system that locks (NFS does). One that cannot lock at all
  // (ENOLCK) is written unlocked.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (::fcntl(fd_, F_SETLK, &whole) != 0 && (errno == EACCES || errno == EAGAIN)) {
    ::close(fd_);
    fd_ = -1;
    error_ = "\"" + path_ + "\" is being written by another run (on another machine of a shared file "
             "system, or under another name)";
    return false;
  }
  if (::ftruncate(fd_, kept_) != 0) {
    const int error_number = errno;
    ::close(fd_);
    fd_ = -1;
    return fail(kept_ == 0 ? "emptying" : "cutting back", error_number);
  }
  whole_size_ = kept_;
  return true;
}

bool AppendedOutputFile::append(std::string_view piece) {
  if (!refused_.empty()) {
    error_ = refused_;
    return false;
  }
  if (fd_ < 0 && !open()) return false;
  std::string_view rest = piece;
  while (!rest.empty()) {
    const off_t at = whole_size_ + static_cast<off_t>(piece.size() - rest.size());
    const ssize_t n = ::pwrite(fd_, rest.data(), rest.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error_number = n < 0 ? errno : EIO;
      // Cut back to the last whole piece; what could not be stored must not look like data.
      const bool cut_back = ::ftruncate(fd_, whole_size_) == 0;
      return fail(cut_back ? "writing" : "writing (and cutting back the partial piece of)", error_number);
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  whole_size_ += static_cast<off_t>(piece.size());
  return true;
}

}  // namespace zorvalin::cli
