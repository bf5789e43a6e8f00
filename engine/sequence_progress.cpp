/*
 * Builds the one-line progress text of a sequence: the filled percentage while bits are still
 * arriving, then the finished tests and the names of those running.
 */
#include "engine/sequence_progress.h"

#include "core/strprintf.h"
#include "engine/format.h"

namespace zorvalin {

std::string sequence_progress_text(const SequenceProgress& progress) {
  std::string text = strprintf("Sequence %d of %d: ", progress.sequence, progress.sequences);
  // The duration without format_duration's alignment padding.
  std::string duration = format_duration(progress.seconds, 0);
  duration.erase(0, duration.find_first_not_of(' '));
  // The cast drops the fraction, so a share of 0.999 shows as 99%.
  if (progress.filled < 1)
    return text + strprintf("filling %d%% (%s)", static_cast<int>(progress.filled * 100), duration.c_str());
  text += strprintf("%d of %d tests done (%s)", progress.tests_done, progress.tests, duration.c_str());
  for (std::size_t i = 0; i < progress.running.size(); ++i)
    text += (i == 0 ? "; running " : ", ") + progress.running[i];
  return text;
}

}  // namespace zorvalin
