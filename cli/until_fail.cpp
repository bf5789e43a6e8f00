#include "cli/until_fail.h"

#include <algorithm>

#include "engine/format.h"

namespace zorvalin::cli {

using namespace outputs;

StagePlan plan_stages(int first_stage, uint32_t n, std::optional<uint64_t> max_bits,
                      std::optional<uint64_t> source_bits, bool generator) {
  StageLimit limit{kMaxRunSequences, strprintf("%d sequences, the most a run tests", kMaxRunSequences)};
  auto narrow = [&limit, n](uint64_t bits, const std::string& reason) {
    const uint64_t sequences = bits / n;
    if (sequences < static_cast<uint64_t>(limit.sequences)) limit = {static_cast<int>(sequences), reason};
  };
  if (!max_bits && generator) max_bits = kDefaultGeneratorMaxBits;
  if (max_bits) narrow(*max_bits, "--max-bits");
  if (source_bits) narrow(*source_bits, "the file's size");
  if (limit.sequences < first_stage)
    return {std::nullopt, strprintf("--until-fail: %s allows %d sequence(s) of %s, fewer than the first "
                                    "stage's %d (-N)",
                                    limit.reason == "--max-bits" ? "--max-bits" : "the file's size",
                                    limit.sequences, bits_text(n).c_str(), first_stage)};
  return {limit, {}};
}

std::optional<Climb> climb_of(uint64_t first, int first_stage, uint32_t n, uint64_t limit_bits) {
  if (n >= kClimbLength) return std::nullopt;
  Climb climb;
  climb.first = first * n / kClimbLength;
  const uint64_t stage_bits = static_cast<uint64_t>(first_stage) * n;
  climb.first_stage = static_cast<int>(
      std::clamp<uint64_t>((stage_bits + kClimbLength - 1) / kClimbLength, 2, kMaxRunSequences));
  if ((climb.first + static_cast<uint64_t>(climb.first_stage)) * kClimbLength > limit_bits) return std::nullopt;
  return climb;
}

std::string stage_line(int stage, int sequences, uint32_t n, const Assessment& a) {
  std::string worst = "nothing to judge";
  if (a.worst.judged) {
    worst = "worst " + a.worst.subject + " " + a.worst.measure;
    if (a.worst.pvalue >= 0) worst += strprintf(" %.3g", a.worst.pvalue);
  }
  const std::string grade = shouted_grade(grade_name(a.grade));
  return strprintf("Stage %d: %s (%d sequence%s): %s, %s\n", stage,
                   bits_text(static_cast<uint64_t>(sequences) * n).c_str(), sequences, sequences == 1 ? "" : "s",
                   grade.c_str(), worst.c_str());
}

std::string failure_line(int stage, int sequences, uint32_t n) {
  return strprintf("Bits to failure: %s (stage %d, %d sequences of %s)\n",
                   bits_text(static_cast<uint64_t>(sequences) * n).c_str(), stage, sequences,
                   bits_text(n).c_str());
}

std::string no_failure_line(int sequences, uint32_t n, const std::string& reason) {
  return strprintf("No failure up to %s (%d sequences of %s; limit: %s)\n",
                   bits_text(static_cast<uint64_t>(sequences) * n).c_str(), sequences,
                   bits_text(n).c_str(), reason.c_str());
}

}  // namespace zorvalin::cli
