// Where the engine's log lines go. append() may be called from any thread.
#pragma once

#include <string_view>

namespace zorvalin {

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void append(std::string_view text) = 0;
};

}  // namespace zorvalin
