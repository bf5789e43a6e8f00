// Testing until failure (--until-fail): the run is judged after N sequences and after every
// doubling of them (2N, 4N, ...), each judgement over all sequences so far, and ends at the first
// stage that fails or at its limit (--max-bits, the file's size, the end of standard input, or
// the 9999 sequences a run may test; a last, shorter stage then takes the run to that limit).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "outputs/verdict.h"

namespace zorvalin::cli {

inline constexpr uint64_t kDefaultGeneratorMaxBits = uint64_t{1} << 40;   // 1 Tbit
inline constexpr int kMaxRunSequences = 9999;

// The sequences the run may test and why no more.
struct StageLimit {
  int sequences = 0;
  std::string reason;   // "--max-bits", "the file's size", ...
};

// The limit for stages of `first_stage` sequences of n bits: `max_bits` when given (else 1 Tbit
// for a generator, unlimited for standard input), at most `source_bits` (a file's selected bits;
// none for a generator or standard input), at most 9999 sequences. An error text when it leaves
// fewer sequences than the first stage.
struct StagePlan {
  std::optional<StageLimit> limit;
  std::string error;
};
StagePlan plan_stages(int first_stage, uint32_t n, std::optional<uint64_t> max_bits,
                      std::optional<uint64_t> source_bits, bool generator);

// "Stage 3: 80 Mbit (80 sequences): PASS, worst Serial 16_1 AD p-value 0.0123"
std::string stage_line(int stage, int sequences, uint32_t n, const outputs::Assessment& assessment);

// "Bits to failure: 80 Mbit (stage 3, 80 sequences of 1 Mbit)"
std::string failure_line(int stage, int sequences, uint32_t n);

// "No failure up to 10 Gbit (9999 sequences of 1 Mbit; limit: --max-bits)"
std::string no_failure_line(int sequences, uint32_t n, const std::string& reason);

}  // namespace zorvalin::cli
