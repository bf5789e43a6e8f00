/*
 * Appends p-values row after row to one flat array, in which each row must hold exactly J values
 * for value() and row() to find it.
 */
#include "engine/pvalue_matrix.h"

#include "stats/tail_functions.h"

namespace zorvalin {

void PvalueMatrix::clear() {
  values_.clear();
  labels_.clear();
  sequences_ = 0;
}

bool PvalueMatrix::add_sequence(std::span<const std::string> labels,
                                std::span<const double> pvalues) {
  if (sequences_ == 0) labels_.assign(labels.begin(), labels.end());
  const std::size_t j = labels_.size();
  const bool aligned = pvalues.size() == j;
  // Counting to J rather than to the values given keeps the rows equal: with J = 5, three values
  // gain two markers and seven lose their last two.
  for (std::size_t x = 0; x < j; ++x)
    values_.push_back(x < pvalues.size() ? pvalues[x] : kShortMarker);
  ++sequences_;
  return aligned;
}

void PvalueMatrix::assign(std::vector<std::string> labels, std::size_t sequences) {
  labels_ = std::move(labels);
  sequences_ = sequences;
  values_.assign(sequences * labels_.size(), kShortMarker);
}

void PvalueMatrix::append_sequences(std::span<const double> values) {
  values_.insert(values_.end(), values.begin(), values.end());
  sequences_ += values.size() / labels_.size();
}

}  // namespace zorvalin
