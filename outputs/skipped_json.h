// The skipped tests of a run as JSON, one object per test, as the summary and the p-value file's
// end line both record them.
#pragma once

#include <nlohmann/json.hpp>

#include <vector>

#include "engine/driver.h"

namespace zorvalin::outputs {

inline nlohmann::ordered_json skipped_tests_json(const std::vector<SkippedTest>& skipped) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const SkippedTest& test : skipped)
    list.push_back({{"name", test.name},
                    {"slot", test.slot},
                    {"minimum_bits", test.minimum_bits ? nlohmann::ordered_json(*test.minimum_bits)
                                                       : nlohmann::ordered_json(nullptr)},
                    {"note", test.text}});
  return list;
}

}  // namespace zorvalin::outputs
