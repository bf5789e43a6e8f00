#include "engine/validation.h"

#include <cmath>
#include <string>

#include "battery/battery_table.h"
#include "engine/format.h"

namespace zorvalin {
namespace {

constexpr int kShortBlocks = 9;
constexpr int kSerial = 2;
constexpr int kWeight = 20;

const char* name_of(int slot) { return battery_table()[slot].name; }

// Logs "<name>: <reason>\n\n" and disables the test.
void reject(ValidationContext& c, int slot, const std::string& reason) {
  c.log.append(strprintf("%s: %s\n\n", name_of(slot), reason.c_str()));
  c.enabled[slot] = false;
}

constexpr const char* kMinMaxStep = "min > 0, min <= max and step != 0";

// Short blocks with single bits at distance 1 already is the frequency test, so Serial need not
// repeat it: a Serial range starting at 1 starts at 2.
void raise_serial_after_short_blocks(ValidationContext& c) {
  const ShortBlkParams& s = c.config.shortblk;
  if (c.enabled[kShortBlocks] && s.smin == 1 && s.dmin == 1 && c.config.serial.smin == 1)
    c.config.serial.smin = 2;
}

int check_serial(ValidationContext& c) {
  const RangeParams& s = c.config.serial;
  if (!c.enabled[kSerial]) return 0;
  if (s.smin < 1 || s.smax < s.smin || s.sstp == 0) {
    reject(c, kSerial, kMinMaxStep);
    return 1;
  }
  return 0;
}

int check_weight(ValidationContext& c) {
  const WeightParams& w = c.config.weight;
  if (!c.enabled[kWeight]) return 0;
  if (!(w.smin >= 1 && w.smax >= w.smin && w.sstp != 0 && w.prob >= 1)) {
    reject(c, kWeight, kMinMaxStep);
    return 1;
  }
  c.log_factorials.ensure(40);
  return 0;
}

int check_serial_length(ValidationContext& c) {
  if (!c.enabled[kSerial]) return 0;
  const double limit = std::log2(static_cast<double>(c.config.seq_length)) - 2.0;
  if (static_cast<double>(c.config.serial.smin) <= limit) return 0;
  c.log.append(strprintf("%s: min <= %d\n\n", name_of(kSerial), static_cast<int>(limit)));
  c.enabled[kSerial] = false;
  return 1;
}

}  // namespace

int validate_parameters(ValidationContext& c) {
  int errors = 0;
  raise_serial_after_short_blocks(c);
  errors += check_serial(c);
  errors += check_weight(c);
  return errors;
}

int check_lengths(ValidationContext& c) {
  int errors = 0;
  errors += check_serial_length(c);
  return errors;
}

}  // namespace zorvalin
