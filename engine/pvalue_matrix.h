// Every p-value of a run in one flat array: sequence 1 fixes J, the number of (label, p-value)
// pairs all enabled tests produce together, and the value of sub-test x in sequence s (both
// 0-based) is at s*J + x.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace zorvalin {

class PvalueMatrix {
 public:
  void clear();
  // Stores one sequence's values in collection order. The first call fixes J and the labels.
  // Returns false when a later sequence brought a different number of values; it is then
  // stored cut or padded with the "short" marker so that later indices stay aligned.
  bool add_sequence(std::span<const std::string> labels, std::span<const double> pvalues);
  // Makes room for `sequences` sequences of labels.size() values each, all set to the "short"
  // marker, for a caller that fills the rows in any order (a merge of shards).
  void assign(std::vector<std::string> labels, std::size_t sequences);
  // Room for `sequences` sequences in all, so that appending them moves nothing.
  void reserve(std::size_t sequences) { values_.reserve(sequences * labels_.size()); }
  // Adds whole sequences after the last: values.size() / J of them, sequence after sequence (a
  // merge of shards, each file's values in turn). J must be fixed and non-zero.
  void append_sequences(std::span<const double> values);
  double* row(std::size_t sequence) { return values_.data() + sequence * labels_.size(); }

  std::size_t subtests() const { return labels_.size(); }          // J
  std::size_t sequences() const { return sequences_; }
  std::size_t size() const { return values_.size(); }              // T
  double value(std::size_t sequence, std::size_t subtest) const {
    return values_[sequence * labels_.size() + subtest];
  }
  const std::vector<std::string>& labels() const { return labels_; }

 private:
  std::vector<double> values_;
  std::vector<std::string> labels_;
  std::size_t sequences_ = 0;
};

}  // namespace zorvalin
