/*
 * Checks idle time, which is unavailable while a request is in flight and restarts when the last
 * one ends, and a shutdown signal that passes from parent to child but not back. Requests and
 * subscriptions are scoped objects, so the inner blocks end them by leaving scope.
 */
#include "agents/host/activity.h"

#include <gtest/gtest.h>

#include <thread>

#include "agents/host/shutdown_signal.h"

namespace qv::host {
namespace {

TEST(Activity, InFlightRequestsHideTheIdleTime) {
  auto activity = std::make_shared<Activity>();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto from_start = idle_for(*activity);
  ASSERT_TRUE(from_start);
  EXPECT_GE(*from_start, std::chrono::milliseconds(20));
  {
    auto a = begin_request(activity);
    auto b = begin_request(activity);
    // With a request open there is no idle time at all, not a zero one.
    EXPECT_FALSE(idle_for(*activity));
    { auto moved = std::move(a); }
    EXPECT_FALSE(idle_for(*activity));  // b is still in flight
  }
  auto after = idle_for(*activity);
  ASSERT_TRUE(after);
  EXPECT_LT(*after, *from_start);
}

TEST(ShutdownSignal, TriggersOnceWithItsChildren) {
  ShutdownSignal parent;
  auto child = parent.child();
  int calls = 0;
  auto sub = child.on_trigger([&] { ++calls; });
  {
    auto dropped = parent.on_trigger([&] { calls += 100; });
  }
  child.child();  // a dropped grandchild costs nothing
  parent.trigger();
  parent.trigger();
  EXPECT_TRUE(child.triggered());
  EXPECT_EQ(calls, 1);
  auto late = parent.child();
  EXPECT_TRUE(late.triggered());
  // Subscribing after the trigger runs the callback at once: 1 + 10 = 11, and the dropped
  // subscription's 100 never arrives.
  auto now = parent.on_trigger([&] { calls += 10; });
  EXPECT_EQ(calls, 11);
  ShutdownSignal other;
  other.child().trigger();
  EXPECT_FALSE(other.triggered());
}

}  // namespace
}  // namespace qv::host
