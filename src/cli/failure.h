// The error value of a command: a message for the user and the chain of causes behind it.
// `main::entry` prints it as "Error: " and the message, then "Caused by:" and the causes.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace qv::cli {

struct Failure {
  std::string message;
  std::vector<std::string> causes;  // outermost first
};

using Outcome = std::expected<void, Failure>;

inline std::unexpected<Failure> failure(std::string message, std::vector<std::string> causes = {}) {
  return std::unexpected(Failure{std::move(message), std::move(causes)});
}

// "Error: message\n", then, with causes, a blank line, "Caused by:" and one line per cause: a
// single cause indented by four spaces, several numbered from 0 in a field of five.
std::string render_failure(const Failure& f);

}  // namespace qv::cli
