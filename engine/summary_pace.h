// When a run brings its running summary up to date. The summary goes over every p-value so
// far, so doing it after every sequence would cost time quadratic in N. It is brought up to date
// after the first sequence, then once the time since the last update is at least nine times what
// that update took (so it takes at most about a tenth of the run) and at least `min_interval`
// seconds (the display shows no more often). The final figures always cover every sequence.
#pragma once

#include <algorithm>

namespace zorvalin {

class SummaryPace {
 public:
  explicit SummaryPace(double min_interval) : min_interval_(min_interval) {}

  // Whether an update is due at `now` (seconds on any monotonic clock).
  bool due(double now) const { return !started_ || now >= next_; }
  // An update ran from `started` to `finished`.
  void updated(double started, double finished) {
    started_ = true;
    next_ = finished + std::max(min_interval_, 9 * (finished - started));
  }

 private:
  double min_interval_;
  double next_ = 0;
  bool started_ = false;
};

}  // namespace zorvalin
