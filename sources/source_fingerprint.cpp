#include "sources/source_fingerprint.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "sources/bit_file_reader.h"
#include "sources/generator_library.h"

namespace zorvalin {

namespace {

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325u;
constexpr uint64_t kFnvPrime = 0x100000001b3u;

// Adds up to `most` bytes of the file to the hash; the bytes added.
uint64_t hash_file(const std::string& path, uint64_t most, uint64_t& hash) {
  std::ifstream in(path, std::ios::binary);
  char buffer[1 << 16];
  uint64_t added = 0;
  while (in && added < most) {
    in.read(buffer, static_cast<std::streamsize>(std::min<uint64_t>(sizeof buffer, most - added)));
    const auto got = static_cast<std::size_t>(in.gcount());
    for (std::size_t i = 0; i < got; ++i) {
      hash ^= static_cast<unsigned char>(buffer[i]);
      hash *= kFnvPrime;
    }
    added += got;
    if (got == 0) break;
  }
  return added;
}

std::optional<SourceFingerprint> fingerprint_files(const std::string& pattern) {
  const std::optional<InputFileList> files = list_input_files(pattern);
  if (!files) return std::nullopt;
  SourceFingerprint f;
  f.kind = SourceFingerprint::Kind::files;
  f.names = files->names;
  f.sizes = files->sizes;
  f.hash = kFnvOffset;
  for (std::size_t i = 0; i < files->count() && f.hashed_bytes < kFingerprintHeadBytes; ++i)
    f.hashed_bytes += hash_file(files->directory + files->names[i],
                                kFingerprintHeadBytes - f.hashed_bytes, f.hash);
  return f;
}

std::optional<SourceFingerprint> fingerprint_library(const std::string& path) {
  std::error_code error;
  const uint64_t size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  SourceFingerprint f;
  f.kind = SourceFingerprint::Kind::generator;
  f.names = {std::filesystem::path(path).filename().string()};
  f.sizes = {size};
  f.hash = kFnvOffset;
  f.hashed_bytes = hash_file(path, size, f.hash);
  return f;
}

std::string described(const SourceFingerprint& f) {
  if (f.kind == SourceFingerprint::Kind::generator)
    return "the generator library \"" + f.names[0] + "\"";
  if (f.names.size() == 1) return "the file \"" + f.names[0] + "\"";
  return std::to_string(f.names.size()) + " files from \"" + f.names.front() + "\" to \"" +
         f.names.back() + "\"";
}

}  // namespace

std::optional<SourceFingerprint> fingerprint_source(const std::string& input_path) {
  if (input_path == kStandardInputPath) return std::nullopt;
  return is_generator_path(input_path) ? fingerprint_library(input_path)
                                       : fingerprint_files(input_path);
}

std::optional<std::string> fingerprint_difference(const SourceFingerprint& a,
                                                  const SourceFingerprint& b) {
  if (a == b) return std::nullopt;
  if (a.kind != b.kind || a.names.size() != b.names.size())
    return "the source: " + described(a) + " and " + described(b);
  const char* whose = a.kind == SourceFingerprint::Kind::generator ? "the generator library"
                                                                    : "the source's files";
  for (std::size_t i = 0; i < a.names.size(); ++i)
    if (a.names[i] != b.names[i])
      return std::string(whose) + ": \"" + a.names[i] + "\" and \"" + b.names[i] + "\"";
  for (std::size_t i = 0; i < a.sizes.size(); ++i)
    if (a.sizes[i] != b.sizes[i])
      return "the size of the source's \"" + a.names[i] + "\": " + std::to_string(a.sizes[i]) +
             " and " + std::to_string(b.sizes[i]) + " bytes";
  char text[64];
  std::snprintf(text, sizeof text, "%016" PRIx64 " and %016" PRIx64, a.hash, b.hash);
  const std::string what = a.kind == SourceFingerprint::Kind::generator
                               ? "the bytes of " + described(a)
                               : "the source's first " + std::to_string(a.hashed_bytes) + " bytes";
  return what + " (hashes " + text + "): the same names and sizes, other data";
}

}  // namespace zorvalin
