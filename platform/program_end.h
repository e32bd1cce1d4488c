// The one way a program ends from deep inside: an exception carrying the
// exit code, caught in main, which then closes down in order.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

class ProgramEnd : public std::runtime_error {
 public:
  ProgramEnd(int exit_code, std::string why)
      : std::runtime_error(std::move(why)), exit_code_(exit_code) {}
  int exit_code() const { return exit_code_; }

 private:
  int exit_code_;
};

}  // namespace platform
