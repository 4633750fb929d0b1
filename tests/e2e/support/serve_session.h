// An `mcp serve` process driven the way an agent harness drives it: one JSON-RPC message per
// line on its standard input, answers read line by line from its standard output, every wait
// bounded. Its standard error is appended to a file, so a chatty server never blocks on it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/unique_fd.h"

namespace qv::testing {

class ServeSession {
 public:
  // Starts `program` with `args`, this process's environment changed by `env` (a value sets, none
  // unsets), standard error appended to `err_file`. None when the process could not be started.
  static std::optional<ServeSession> start(const std::string& program, const std::vector<std::string>& args,
                                           const std::map<std::string, std::optional<std::string>>& env,
                                           const std::filesystem::path& err_file);
  ServeSession(ServeSession&& other) noexcept;
  ServeSession& operator=(ServeSession&&) = delete;
  ServeSession(const ServeSession&) = delete;
  ServeSession& operator=(const ServeSession&) = delete;
  ~ServeSession();  // kills and reaps a process still running

  // The initialize request and, once answered, the initialized notification.
  bool initialize(std::chrono::milliseconds limit);

  // A tools/call of `tool`: the whole reply (with "result" or "error"), or none when no reply
  // came within `limit` or the process closed its output.
  std::optional<nlohmann::json> call(const std::string& tool, const nlohmann::json& arguments,
                                     std::chrono::milliseconds limit);

  // Any JSON-RPC request (the program need not be an MCP server): the whole reply, or none as
  // for `call`. A notification is sent with `notify`.
  std::optional<nlohmann::json> request(const std::string& method, const nlohmann::json& params,
                                        std::chrono::milliseconds limit);
  bool notify(const std::string& method);
  // Bytes onto the process's input as they are (a line built piece by piece), and the reply to
  // the request with `id` among the lines that come back (none as for `call`).
  bool write(std::string_view bytes);
  std::optional<nlohmann::json> reply(const nlohmann::json& id, std::chrono::milliseconds limit);
  // When the line of the last reply returned had been read whole, before it was read as JSON.
  std::chrono::steady_clock::time_point answered_at() const { return answered_at_; }

  // Closes the process's input and waits at most `limit` for it to end (then kills it). The exit
  // status, or -1 when it was killed or ended by a signal.
  int finish(std::chrono::milliseconds limit);

  pid_t pid() const { return pid_; }

 private:
  ServeSession(pid_t pid, platform::UniqueFd in, platform::UniqueFd out)
      : pid_(pid), in_(std::move(in)), out_(std::move(out)) {}
  bool send(const nlohmann::json& message);
  std::optional<std::string> read_line(std::chrono::steady_clock::time_point until);

  pid_t pid_ = -1;
  platform::UniqueFd in_;
  platform::UniqueFd out_;
  std::string pending_;
  std::int64_t next_id_ = 1;
  std::chrono::steady_clock::time_point answered_at_;
};

}  // namespace qv::testing
