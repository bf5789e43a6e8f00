// What identifies a run's source across the shards of one run, whichever path each shard's
// machine names it by: for a file or a wildcard series, the files' names and sizes and a hash of
// the stream's first bytes (the same for every shard, unlike the bytes each one tests); for a
// generator library, its file name, size and a hash of the whole file. A merge refuses shards
// whose fingerprints differ. Standard input has none (it cannot be sharded).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvalin {

struct SourceFingerprint {
  enum class Kind { files, generator };
  Kind kind = Kind::files;
  std::vector<std::string> names;   // the files in stream order, or the library's file name
  std::vector<uint64_t> sizes;      // in bytes, in the order of names
  uint64_t hashed_bytes = 0;        // how many bytes the hash covers
  uint64_t hash = 0;                // 64-bit FNV-1a of those bytes

  bool operator==(const SourceFingerprint&) const = default;
};

// The stream's first bytes that a file fingerprint hashes: enough to tell sources apart, little
// to read for every shard.
inline constexpr uint64_t kFingerprintHeadBytes = uint64_t{1} << 20;

// The fingerprint of the source a run names by `input_path` (a file pattern or a generator
// library); nothing for standard input or a source that cannot be listed or read.
std::optional<SourceFingerprint> fingerprint_source(const std::string& input_path);

// The first way in which two fingerprints differ, as a phrase for "X and Y differ in ...", or
// nothing when they are equal.
std::optional<std::string> fingerprint_difference(const SourceFingerprint& a,
                                                  const SourceFingerprint& b);

}  // namespace zorvalin
