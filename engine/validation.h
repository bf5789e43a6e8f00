// The checks made between resolving the source and constructing the tests: each enabled test's
// own checks (battery/parameter_checks.h), of its parameters (phase 1) and against n and N
// (phase 2), in the run's fixed order. A test that fails is disabled with a logged reason and
// the run goes on; some parameters are narrowed in place.
#pragma once

#include "battery/parameter_checks.h"

namespace zorvalin {

// Phase 1; returns the parameter-error count.
int validate_parameters(ValidationContext& context);
// Phase 2; returns the length-error count.
int check_lengths(ValidationContext& context);

}  // namespace zorvalin
