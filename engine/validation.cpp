#include "engine/validation.h"

#include "battery/battery_table.h"

namespace zorvalin {
namespace {

// The order in which the run calls the tests' checks of their parameters, and of the length:
// the order of their messages in the log.
constexpr int kParameterCheckOrder[] = {
    slot::amls,     slot::aql,   slot::autow,  slot::blkgapdst,   slot::collision, slot::lico,
    slot::otm,      slot::runs,  slot::rank,   slot::coupon,      slot::dft,       slot::maurer,
    slot::shortblk, slot::serial, slot::permutation, slot::longblk, slot::notm,    slot::weight,
    slot::oet,      slot::partition, slot::rw1d, slot::rwdst,     slot::rw2d,
};
constexpr int kLengthCheckOrder[] = {
    slot::autow, slot::blkgapdst, slot::dft, slot::peak, slot::oet, slot::shortblk, slot::serial,
};

// Calls the check of each enabled test in `order`, `which` of its descriptor.
template <std::size_t Count>
int run_checks(ValidationContext& c, const int (&order)[Count], ParameterCheck TestDescriptor::*which) {
  int errors = 0;
  for (const int slot : order)
    if (c.enabled[slot])
      if (const ParameterCheck check = battery_table()[slot].*which) errors += check(c);
  return errors;
}

}  // namespace

int validate_parameters(ValidationContext& c) {
  return run_checks(c, kParameterCheckOrder, &TestDescriptor::check_parameters);
}

int check_lengths(ValidationContext& c) {
  return run_checks(c, kLengthCheckOrder, &TestDescriptor::check_length);
}

}  // namespace zorvalin
