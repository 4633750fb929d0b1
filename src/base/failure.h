// The error value of a command-level operation: a message for the user and the chain of causes
// behind it ("making a cortex in /x", caused by "Permission denied"). The command line prints it
// as "Error: " and the message, then "Caused by:" and the causes.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "base/error.h"

namespace qv {

struct Failure {
  std::string message;
  std::vector<std::string> causes;  // outermost first

  static Failure from(const CoreError& e) { return {e.message(), {}}; }

  // As one sentence: the message, then ": " and each cause.
  std::string sentence() const {
    std::string out = message;
    for (const auto& cause : causes) out += ": " + cause;
    return out;
  }
};

inline std::unexpected<Failure> failure(std::string message, std::vector<std::string> causes = {}) {
  return std::unexpected(Failure{std::move(message), std::move(causes)});
}

}  // namespace qv
