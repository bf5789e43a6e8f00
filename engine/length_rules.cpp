#include "engine/length_rules.h"

#include "battery/battery_table.h"
#include "engine/validation.h"
#include "stats/tail_functions.h"

namespace zorvalin {
namespace {

class NullSink : public MessageSink {
 public:
  void append(std::string_view) override {}
};

// Both phases of the checks as a run makes them (the first may narrow parameters by n), then
// the test's own rule on the parameters as they narrowed them.
bool gives_subtests(int slot, uint32_t n, const RunConfig& base,
                    const std::filesystem::path& program_dir) {
  RunConfig config = base;
  config.seq_length = n;
  SlotFlags enabled{};
  enabled[slot] = true;
  LogFactorials log_factorials;
  NullSink log;
  ValidationContext context{config, enabled, log_factorials, log, program_dir, false};
  validate_parameters(context);
  check_lengths(context);
  if (!enabled[slot]) return false;
  const MinimumBits own_rule = battery_table()[slot].minimum_bits;
  if (!own_rule) return true;
  const std::optional<uint64_t> needed = own_rule(config, program_dir);
  return needed && n >= *needed;
}

}  // namespace

std::optional<uint32_t> shortest_sequence(int slot, const RunConfig& config,
                                          const std::filesystem::path& program_dir) {
  uint32_t high = UINT32_MAX;
  if (!gives_subtests(slot, high, config, program_dir)) return std::nullopt;
  uint32_t low = 1;   // every rule asks for "at least": find the first length accepted
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    if (gives_subtests(slot, middle, config, program_dir))
      high = middle;
    else
      low = middle + 1;
  }
  return low;
}

std::string grouped_count(uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

}  // namespace zorvalin
