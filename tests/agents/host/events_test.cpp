/*
 * Checks the channel that carries batches of changed paths to subscribers, and the event-stream
 * text made from them. A subscriber has its own reading position, is woken through its callback
 * and then pulls with try_receive until nothing is left.
 */
#include "agents/host/events.h"

#include <gtest/gtest.h>

namespace qv::host {
namespace {

using Kind = ChangeChannel::Received::Kind;

TEST(ChangeChannel, SubscribersSeeOnlyLaterBatchesInOrder) {
  auto channel = std::make_shared<ChangeChannel>();
  channel->send({"before.md"});  // nobody listens: dropped
  int woken = 0;
  auto a = channel->subscribe([&] { ++woken; });
  auto b = channel->subscribe([&] { ++woken; });
  channel->send({"memory/a.md", "facts/b.md"});
  channel->send({"c.md"});
  // Two batches for two subscribers make four wake-ups.
  EXPECT_EQ(woken, 4);
  for (auto* s : {a.get(), b.get()}) {
    auto first = s->try_receive();
    EXPECT_EQ(first.kind, Kind::batch);
    EXPECT_EQ(first.paths, (std::vector<std::string>{"memory/a.md", "facts/b.md"}));
    EXPECT_EQ(s->try_receive().paths, std::vector<std::string>{"c.md"});
    EXPECT_EQ(s->try_receive().kind, Kind::nothing);
  }
  // A new subscription starts after the latest batch, so the two sent earlier are not replayed.
  auto late = channel->subscribe([] {});
  EXPECT_EQ(late->try_receive().kind, Kind::nothing);
}

TEST(ChangeChannel, ASlowReaderIsToldOnceThatItMissedBatches) {
  auto channel = std::make_shared<ChangeChannel>();
  auto slow = channel->subscribe([] {});
  // Of batches 0 to 65 the channel still holds the last 64. The reader has lost 0 and 1, hears
  // "missed" once and goes on at 2.
  for (int i = 0; i < 66; ++i) channel->send({std::to_string(i)});
  EXPECT_EQ(slow->try_receive().kind, Kind::missed);
  EXPECT_EQ(slow->try_receive().paths, std::vector<std::string>{"2"});  // the oldest still held
  for (int i = 3; i < 66; ++i) EXPECT_EQ(slow->try_receive().paths, std::vector<std::string>{std::to_string(i)});
  EXPECT_EQ(slow->try_receive().kind, Kind::nothing);
}

TEST(ChangeChannel, MessagesAreCompactJson) {
  EXPECT_EQ(changed_message({"memory/a \"x\".md"}), "data: {\"event\":\"changed\",\"paths\":[\"memory/a \\\"x\\\".md\"]}\n\n");
  EXPECT_EQ(missed_message(), "data: {\"event\":\"missed\"}\n\n");
  std::vector<std::string> got;
  auto channel = std::make_shared<ChangeChannel>();
  auto sub = channel->subscribe([] {});
  auto publish = publisher_for(channel);
  // An empty list would tell a reader nothing, so the publisher turns it into a missed notice.
  publish({});  // anything may have changed: the reader hears that it missed changes
  EXPECT_EQ(sub->try_receive().kind, Kind::missed);
  EXPECT_EQ(sub->try_receive().kind, Kind::nothing);
}

}  // namespace
}  // namespace qv::host
