// The send queue's pace: a burst, then one line every 2 s; the own commands first; a bounded queue that counts what
// it refuses; chat lines held while the channel is not joined and kept across a reconnection.
#include "irc/flood.h"

#include <gtest/gtest.h>

namespace {

IrcSendQueue PacedQueue() {
  IrcSendQueue q;
  q.Paced = true;
  q.ChatHeld = false;
  return q;
}

TEST(IrcSendQueue, BurstOfFiveThenOneEveryTwoSeconds) {
  IrcSendQueue q = PacedQueue();
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(IrcQueuePush(q, "PRIVMSG #c :" + std::to_string(i) + "\r\n"));
  const uint64_t t0 = 1000000;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(IrcQueueNext(q, t0).has_value()) << "line " << i << " of the burst";
  EXPECT_FALSE(IrcQueueNext(q, t0).has_value());
  EXPECT_EQ(IrcQueueWaitMs(q, t0), kIrcLinePenaltyMs);
  EXPECT_FALSE(IrcQueueNext(q, t0 + kIrcLinePenaltyMs - 1).has_value());
  auto sixth = IrcQueueNext(q, t0 + kIrcLinePenaltyMs);
  ASSERT_TRUE(sixth.has_value());
  EXPECT_EQ(*sixth, "PRIVMSG #c :5\r\n");
  EXPECT_EQ(IrcQueueWaitMs(q, t0 + kIrcLinePenaltyMs), kIrcLinePenaltyMs);
  EXPECT_EQ(q.Sent, 6u);
}

TEST(IrcSendQueue, AShorterPaceKeepsTheBurstOfFive) {
  IrcSendQueue q = PacedQueue();
  q.LinePenaltyMs = 500;
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(IrcQueuePush(q, "PRIVMSG #c :" + std::to_string(i) + "\r\n"));
  const uint64_t t0 = 1000000;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(IrcQueueNext(q, t0).has_value()) << "line " << i << " of the burst";
  EXPECT_FALSE(IrcQueueNext(q, t0).has_value());
  EXPECT_EQ(IrcQueueWaitMs(q, t0), 500u);
  EXPECT_FALSE(IrcQueueNext(q, t0 + 499).has_value());
  EXPECT_TRUE(IrcQueueNext(q, t0 + 500).has_value());
  EXPECT_TRUE(IrcQueueNext(q, t0 + 1000).has_value());
  EXPECT_FALSE(IrcQueueNext(q, t0 + 1000).has_value());
}

TEST(IrcSendQueue, LinesAtChatPaceNeverWait) {
  IrcSendQueue q = PacedQueue();
  for (uint64_t t = 0; t < 600000; t += 2500) {
    IrcQueuePush(q, "PRIVMSG #c :x\r\n");
    EXPECT_EQ(IrcQueueWaitMs(q, t), 0u) << "at " << t << " ms";
    EXPECT_TRUE(IrcQueueNext(q, t).has_value());
  }
  EXPECT_EQ(IrcQueueWaitMs(q, 700000), kIrcNoWait);
}

TEST(IrcSendQueue, OwnCommandsFirstUrgentAheadUnpacedBeforeRegistration) {
  IrcSendQueue q;
  IrcQueuePush(q, "PRIVMSG #c :held\r\n");
  for (int i = 0; i < 10; ++i) IrcQueuePushProtocol(q, "NICK n" + std::to_string(i) + "\r\n");
  IrcQueuePushProtocol(q, "PONG :x\r\n", true);
  EXPECT_EQ(*IrcQueueNext(q, 0), "PONG :x\r\n");
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(IrcQueueNext(q, 0).has_value()) << "login lines are not paced";
  EXPECT_FALSE(IrcQueueNext(q, 0).has_value()) << "the chat line waits for the channel";
  EXPECT_EQ(IrcQueueWaitMs(q, 0), kIrcNoWait);
  q.ChatHeld = false;
  EXPECT_EQ(*IrcQueueNext(q, 0), "PRIVMSG #c :held\r\n");
}

TEST(IrcSendQueue, FullQueueRefusesAndCountsResetKeepsChatLines) {
  IrcSendQueue q = PacedQueue();
  for (size_t i = 0; i < kIrcQueueMax; ++i) ASSERT_TRUE(IrcQueuePush(q, "PRIVMSG #c :x\r\n"));
  EXPECT_FALSE(IrcQueuePush(q, "PRIVMSG #c :lost\r\n"));
  EXPECT_FALSE(IrcQueuePush(q, "PRIVMSG #c :lost\r\n"));
  EXPECT_EQ(q.Dropped, 2u);
  for (size_t i = 0; i < kIrcProtocolMax; ++i) IrcQueuePushProtocol(q, "PONG :x\r\n");
  EXPECT_FALSE(IrcQueuePushProtocol(q, "PONG :y\r\n"));
  EXPECT_EQ(q.ProtocolDropped, 1u);
  IrcQueueNext(q, 5000);
  IrcQueueReset(q);
  EXPECT_TRUE(q.Protocol.empty());
  EXPECT_EQ(q.Chat.size(), kIrcQueueMax);
  EXPECT_TRUE(q.ChatHeld);
  EXPECT_FALSE(q.Paced);
}

} // namespace
