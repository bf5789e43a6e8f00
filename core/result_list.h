// The (label, p-value) pairs one test appends for one sequence. One list per registry slot,
// owned by the run engine: written only by the slot's test between its start and done signals,
// read and emptied only by the driver after the done signal.
#pragma once

#include <string>
#include <vector>

namespace zorvalin {

struct ResultList {
  std::vector<std::string> labels;
  std::vector<double> pvalues;

  void add(std::string label, double pvalue) {
    labels.push_back(std::move(label));
    pvalues.push_back(pvalue);
  }
  void clear() {
    labels.clear();
    pvalues.clear();
  }
  std::size_t size() const { return pvalues.size(); }
};

}  // namespace zorvalin
