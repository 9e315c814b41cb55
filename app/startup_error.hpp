// The one error that ends start-up: no window to draw in, or no font to draw with.
#pragma once

#include <stdexcept>

namespace tellavo {

// The message says what was missing and why.
class StartupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tellavo
