#include "sources/bit_file_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/file_search.h"
#include "platform/whole_file.h"

namespace zorvalin {

// Bytes are read straight into the sequence's words, which is the word layout only on a
// little-endian host.
static_assert(std::endian::native == std::endian::little,
              "the bit-file reader reads bytes directly into little-endian words");

std::optional<InputFileList> list_input_files(const std::string& pattern) {
  std::vector<platform::FoundFile> found = platform::find_files(pattern);
  if (found.empty()) return std::nullopt;
  InputFileList list;
  list.names.reserve(found.size());
  for (platform::FoundFile& file : found) {
    list.total_bytes += file.size;
    list.sizes.push_back(file.size);
    list.names.push_back(std::move(file.name));
  }
  list.directory = platform::pattern_directory(pattern);
  return list;
}

std::optional<std::string> unreadable_reason(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string(std::strerror(errno));
  ::close(fd);
  return std::nullopt;
}

InputFileList standard_input_list() {
  InputFileList list;
  list.names.push_back(kStandardInputName);
  list.standard_input = true;
  return list;
}

uint64_t derive_sequence_length(uint64_t total_bytes, uint64_t sequence_count) {
  if (sequence_count == 0) return 0;
  return total_bytes / sequence_count * 8;
}

namespace {

struct RawRead {
  std::size_t bytes = 0;
  bool failed = false;   // a read error, as opposed to the end of the file
};

// Reads until `count` bytes, the end of the file or an error, in as few calls as the system
// allows.
RawRead read_up_to(int fd, unsigned char* dst, std::size_t count) {
  constexpr std::size_t kMaxCall = std::size_t{1} << 30;
  RawRead result;
  while (result.bytes < count) {
    const ssize_t n = ::read(fd, dst + result.bytes, std::min(count - result.bytes, kMaxCall));
    if (n > 0) {
      result.bytes += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      result.failed = true;
      break;
    }
  }
  return result;
}

// Shifts the stream bits [0, used_bits - shift) of `words` up by `shift` (1..31) bits and puts
// `low_bits` (`shift` bits) below them. Runs from the top down, so the shift is done in place.
void insert_leading_bits(uint32_t* words, uint64_t used_bits, uint32_t low_bits, unsigned shift) {
  const std::size_t top = static_cast<std::size_t>((used_bits - 1) / 32);
  const unsigned back = 32 - shift;
  for (std::size_t i = top; i > 0; --i) words[i] = (words[i] << shift) | (words[i - 1] >> back);
  words[0] = (words[0] << shift) | low_bits;
}

// `count` (1..31) bits starting at bit `pos`, first bit lowest.
uint32_t extract_bits(const uint32_t* words, uint64_t pos, unsigned count) {
  const std::size_t w = static_cast<std::size_t>(pos / 32);
  const unsigned offset = static_cast<unsigned>(pos % 32);
  uint64_t window = words[w] >> offset;
  if (offset + count > 32) window |= static_cast<uint64_t>(words[w + 1]) << (32 - offset);
  return static_cast<uint32_t>(window & ((uint64_t{1} << count) - 1));
}

// Reverses the bit order within each of `count` bytes, eight bytes at a time.
void reverse_bits_in_bytes(unsigned char* bytes, std::size_t count) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t x;
    std::memcpy(&x, bytes + i, 8);
    x = ((x >> 1) & 0x5555555555555555ull) | ((x & 0x5555555555555555ull) << 1);
    x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
    x = ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
    std::memcpy(bytes + i, &x, 8);
  }
  for (; i < count; ++i) {
    unsigned b = bytes[i];
    b = ((b >> 1) & 0x55u) | ((b & 0x55u) << 1);
    b = ((b >> 2) & 0x33u) | ((b & 0x33u) << 2);
    bytes[i] = static_cast<unsigned char>((b >> 4) | (b << 4));
  }
}

// Zeroes every bit of the buffer at position `pos` and beyond.
void clear_bits_from(CurrentSequence& sequence, uint64_t pos) {
  uint32_t* words = sequence.words();
  std::size_t w = static_cast<std::size_t>(pos / 32);
  if (const unsigned rest = static_cast<unsigned>(pos % 32); rest != 0) {
    words[w] &= (uint32_t{1} << rest) - 1u;
    ++w;
  }
  std::fill(words + w, words + sequence.word_count(), 0u);
}

}  // namespace

void BitFileReader::reset(InputFileList files) {
  close_file();
  files_ = std::move(files);
  index_ = 0;
  leftover_ = 0;
  leftover_count_ = 0;
}

const std::string& BitFileReader::current_file_name() const {
  static const std::string none;
  if (files_.names.empty()) return none;
  return files_.names[std::min(index_, files_.count() - 1)];
}

void BitFileReader::close_file() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool BitFileReader::open_current() {
  if (files_.standard_input) {
    // A duplicate, so that closing it leaves the process's standard input alone.
    fd_ = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) log_.append("\n\t!! ERROR !!\nStandard input not opened.\n");
    return fd_ >= 0;
  }
  const std::string path = files_.directory + files_.names[index_];
  // A file of the series may have been replaced by a FIFO or a device since the series was
  // listed: refused at once rather than waited on.
  fd_ = open_regular_for_reading(path);
  if (fd_ < 0) {
    const std::string reason = errno == EINVAL || errno == EISDIR
                                   ? std::string("It is not a regular file (a FIFO, a device or a directory)")
                                   : std::string(std::strerror(errno));
    log_.append("\n\t!! ERROR !!\nBits file \"" + path + "\" not opened.\n" + reason + ".\n");
    return false;
  }
  posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);   // a hint only; failure changes nothing
  return true;
}

void BitFileReader::seek_bit(uint64_t bit) {
  close_file();
  leftover_ = 0;
  leftover_count_ = 0;
  uint64_t byte = bit / 8;
  index_ = 0;
  while (index_ < files_.count() && index_ < files_.sizes.size() && byte >= files_.sizes[index_]) {
    byte -= files_.sizes[index_];
    ++index_;
  }
  if (index_ >= files_.count()) return;   // beyond the end: nothing left to read
  if (!open_current()) return;             // logged; the next read reports it
  if (::lseek(fd_, static_cast<off_t>(byte), SEEK_SET) < 0) {
    log_.append("\n\t!! ERROR !!\nBits file \"" + files_.names[index_] + "\" cannot be positioned.\n");
    close_file();
    index_ = files_.count();
    return;
  }
  const unsigned skip = static_cast<unsigned>(bit % 8);
  if (skip == 0) return;
  // The byte holding the first bit: its remaining bits come first in the next sequence.
  unsigned char first = 0;
  const Fill fill = fill_bytes(&first, 1);
  if (fill.status != FillStatus::complete) return;
  if (msb_first_) reverse_bits_in_bytes(&first, 1);
  leftover_ = static_cast<uint32_t>(first) >> skip;
  leftover_count_ = 8 - skip;
}

BitFileReader::Fill BitFileReader::fill_bytes(unsigned char* dst, std::size_t count) {
  std::size_t got = 0;
  for (;;) {
    if (fd_ < 0) {
      if (index_ >= files_.count()) return {FillStatus::short_input, got};
      if (!open_current()) return {FillStatus::not_opened, got};
    }
    const RawRead raw = read_up_to(fd_, dst + got, count - got);
    got += raw.bytes;
    // The file stays open: the next sequence continues where this one stopped.
    if (got == count) return {FillStatus::complete, got};
    if (raw.failed) {
      log_.append("\n\t!! ERROR !!\nBits file \"" + files_.names[index_] + "\" not loaded.\n");
      close_file();
      return {FillStatus::short_input, got};
    }
    // End of this file (an empty one included): go on with the next.
    close_file();
    ++index_;
  }
}

ReadResult BitFileReader::read_sequence(CurrentSequence& sequence, uint64_t bits) {
  if (bits > sequence.bits())
    throw std::invalid_argument("read_sequence: more bits requested than the sequence holds");
  if (bits == 0) {
    clear_bits_from(sequence, 0);
    return {ReadOutcome::complete, 0};
  }

  // The stream is consumed in whole bytes: the bits left over from the last byte of the previous
  // sequence come first, then enough new bytes to reach `bits`, read straight into the words.
  // Their last byte may leave up to 7 bits over for the next sequence.
  const unsigned pending = leftover_count_;
  const uint64_t new_bits = bits > pending ? bits - pending : 0;
  const auto new_bytes = static_cast<std::size_t>((new_bits + 7) / 8);
  uint32_t* words = sequence.words();

  Fill fill{FillStatus::complete, 0};
  if (new_bytes > 0) fill = fill_bytes(reinterpret_cast<unsigned char*>(words), new_bytes);
  if (msb_first_) reverse_bits_in_bytes(reinterpret_cast<unsigned char*>(words), fill.bytes);

  const uint64_t available = pending + 8 * static_cast<uint64_t>(fill.bytes);
  if (pending != 0) insert_leading_bits(words, available, leftover_, pending);

  const uint64_t delivered = std::min(bits, available);
  leftover_count_ = 0;
  leftover_ = 0;
  if (fill.status == FillStatus::complete && available > bits) {
    leftover_count_ = static_cast<unsigned>(available - bits);
    leftover_ = extract_bits(words, bits, leftover_count_);
  }
  clear_bits_from(sequence, delivered);

  switch (fill.status) {
    case FillStatus::complete: return {ReadOutcome::complete, delivered};
    case FillStatus::not_opened: return {ReadOutcome::not_opened, delivered};
    case FillStatus::short_input: break;
  }
  return {ReadOutcome::short_input, delivered};
}

}  // namespace zorvalin
