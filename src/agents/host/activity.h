// The host's measure of use: how many requests are in flight and when the last one ended. The
// host command leaves after a quiet spell; an open event stream or MCP stream keeps it busy.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace qv::host {

class Activity {
 public:
  using Clock = std::chrono::steady_clock;
  // No request in flight; the last activity is now, so a host nobody uses is idle from its start.
  Activity() = default;

 private:
  friend class InFlightGuard;
  friend std::optional<Clock::duration> idle_for(const Activity& activity);
  friend std::uint64_t in_flight(const Activity& activity);
  std::atomic<std::uint64_t> in_flight_{0};
  mutable std::mutex mutex_;  // guards last_ only
  Clock::time_point last_ = Clock::now();
};

// One request in flight, from the moment its head has been read until its response body has
// been sent to its end or dropped. Ending it stamps the last activity and then lowers the count,
// so a reader that sees no request in flight also sees the stamp of the last one.
class InFlightGuard {
 public:
  explicit InFlightGuard(std::shared_ptr<Activity> activity);
  InFlightGuard(InFlightGuard&& other) noexcept = default;
  InFlightGuard& operator=(InFlightGuard&&) = delete;
  InFlightGuard(const InFlightGuard&) = delete;
  InFlightGuard& operator=(const InFlightGuard&) = delete;
  ~InFlightGuard();  // finish_request

 private:
  std::shared_ptr<Activity> activity_;
};

// Counts a request in; the guard counts it out.
inline InFlightGuard begin_request(std::shared_ptr<Activity> activity) {
  return InFlightGuard(std::move(activity));
}

// None while any request is in flight; otherwise how long ago the last request ended (or the
// host started, before the first one). Safe from any thread.
std::optional<Activity::Clock::duration> idle_for(const Activity& activity);

// How many requests are in flight now. Safe from any thread.
std::uint64_t in_flight(const Activity& activity);

}  // namespace qv::host
