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

// Below 1 Mbit, power that depends on the sequence length (Rank's matrices, Serial's longest
// patterns, Short blocks' lags) would never grow with N: testing until failure there climbs. Its
// stages at n end at 8N sequences, and the same stream is then tested again from the run's start
// at 1 Mbit, until failure, by a run of its own whose first stage holds N n bits (2 sequences at
// least): whatever a run at 1 Mbit catches by B bits, the climbing run catches by the larger of
// B and the 8 N n bits of its stages at n.
inline constexpr uint32_t kClimbLength = 1u << 20;
inline constexpr int kStagesBeforeClimb = 4;   // N, 2N, 4N, 8N

struct Climb {
  uint64_t first = 0;     // the 1 Mbit run's first sequence (--first): where the run started
  int first_stage = 0;    // its -N
};
// The climb of a run of first stage `first_stage` sequences of n bits from sequence `first` of
// the stream; none when n is 1 Mbit or more, or when `limit_bits` (the bits the whole run may
// reach from the stream's start) leaves no room for its first stage.
std::optional<Climb> climb_of(uint64_t first, int first_stage, uint32_t n, uint64_t limit_bits);

// "Stage 3: 80 Mbit (80 sequences): PASS, worst Serial 16_1 AD p-value 0.0123"
std::string stage_line(int stage, int sequences, uint32_t n, const outputs::Assessment& assessment);

// "Bits to failure: 80 Mbit (stage 3, 80 sequences of 1 Mbit)"
std::string failure_line(int stage, int sequences, uint32_t n);

// "No failure up to 10 Gbit (9999 sequences of 1 Mbit; limit: --max-bits)"
std::string no_failure_line(int sequences, uint32_t n, const std::string& reason);

}  // namespace zorvalin::cli
