// How far one long sequence has come: while a sequence takes more than a few seconds to fill and
// test (a 4-Gbit sequence takes minutes), the driver reports it about every second, so that a
// run of one long sequence is never silent.
#pragma once

#include <string>
#include <vector>

namespace zorvalin {

struct SequenceProgress {
  int sequence = 0;             // 1-based, within this run
  int sequences = 0;            // the run's N
  double filled = 1;            // share of the sequence's bits in place (below 1 while filling)
  int tests_done = 0;           // tests that have given this sequence's results
  int tests = 0;                // tests taking part
  double seconds = 0;           // since the sequence began to be filled
  std::vector<std::string> running;   // tests working on the sequence now, in slot order
};

// "Sequence 1 of 1: filling 45% (3 s)" or
// "Sequence 1 of 1: 27 of 30 tests done (1 min 05 s); running DFT, AMLS, Rank"
std::string sequence_progress_text(const SequenceProgress& progress);

}  // namespace zorvalin
