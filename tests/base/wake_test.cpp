/*
 * Checks a channel that carries bare wake-ups from senders, which can be copied, to a receiver. A
 * wait ends with a message, a timeout or the news that the channel is closed, and each side
 * notices when the other is gone.
 */
#include "base/wake.h"

#include <gtest/gtest.h>

#include <thread>

namespace qv {
namespace {

using Received = core::WakeReceiver::Received;

TEST(WakeTest, BurstIsDrainedAndTimeoutIsBounded) {
  auto [sender, receiver] = core::make_wake_channel();
  EXPECT_EQ(receiver.receive_for(std::chrono::milliseconds(1)), Received::timeout);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(sender.send());
  EXPECT_EQ(receiver.receive_for(std::chrono::seconds(5)), Received::message);
  // receive_for took one of the ten messages, so nine are left to count.
  EXPECT_EQ(receiver.drain(), 9u);
  EXPECT_EQ(receiver.drain(), 0u);
}

TEST(WakeTest, ClosesWhenEverySenderIsGoneAfterQueuedMessages) {
  auto [sender, receiver] = core::make_wake_channel();
  {
    core::WakeSender copy = sender;
    copy.send();
    sender = core::make_wake_channel().first;  // the original is replaced; the copy still counts
  }
  // The message was queued before the last sender went and is still delivered; the next call is
  // the one that reports closed.
  EXPECT_EQ(receiver.receive_for(std::chrono::seconds(5)), Received::message);
  EXPECT_EQ(receiver.receive_for(std::chrono::seconds(5)), Received::closed);
}

TEST(WakeTest, SenderGoneWakesAWaitingReceiver) {
  auto channel = core::make_wake_channel();
  // The sender moves into the thread and is destroyed there, possibly while the receiver already
  // waits. Ten seconds is only the upper bound of that wait.
  std::thread dropper([s = std::move(channel.first)]() mutable { core::WakeSender gone = std::move(s); });
  EXPECT_EQ(channel.second.receive_for(std::chrono::seconds(10)), Received::closed);
  // Needed before dropper is destroyed, since destroying a joinable thread ends the program. The
  // EXPECT above doesn't return on failure, so this line is still reached.
  dropper.join();
}

TEST(WakeTest, SendFailsWhenTheReceiverIsGone) {
  auto [sender, receiver] = core::make_wake_channel();
  { core::WakeReceiver gone = std::move(receiver); }
  EXPECT_FALSE(sender.send());
}

}  // namespace
}  // namespace qv
