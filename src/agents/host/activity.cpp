/*
 * Counts requests through the lifetime of guards and derives the idle time from that count and the
 * last stamp.
 */
#include "agents/host/activity.h"

namespace qv::host {

// The pointer must not be null, since the count is raised through it at once.
InFlightGuard::InFlightGuard(std::shared_ptr<Activity> activity) : activity_(std::move(activity)) {
  activity_->in_flight_.fetch_add(1);
}

InFlightGuard::~InFlightGuard() {
  if (!activity_) return;  // moved from
  auto now = Activity::Clock::now();
  {
    std::lock_guard lock(activity_->mutex_);
    activity_->last_ = now;
  }
  activity_->in_flight_.fetch_sub(1);
}

std::optional<Activity::Clock::duration> idle_for(const Activity& activity) {
  // The count is read before the stamp, the reverse of the destructor's order; swapping them could
  // pair a zero count with an old stamp.
  if (activity.in_flight_.load() != 0) return std::nullopt;
  std::lock_guard lock(activity.mutex_);
  return Activity::Clock::now() - activity.last_;
}

std::uint64_t in_flight(const Activity& activity) { return activity.in_flight_.load(); }

}  // namespace qv::host
