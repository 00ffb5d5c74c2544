// What a channel's line becomes at the table: records that fit, in batches of four, with the sender and colour.
#include "chat/irc_link.h"

#include <gtest/gtest.h>

namespace {

TEST(LinkBatchesTest, ALongLineIsSplitAtWordsIntoRecordsOfFourABatch) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "word" + std::to_string(i) + " ";
  text.pop_back();
  const auto batches = LinkBatches(kChatLine, std::string(40, 'n'), 6, text);
  ASSERT_EQ(batches.size(), 2u);
  ASSERT_EQ(batches[0].size(), 4u);
  std::string joined;
  for (const auto& b : batches)
    for (const NodeMessage& m : b) {
      EXPECT_LE(m.Text.size(), 79u);
      EXPECT_EQ(m.Kind, kChatLine);
      EXPECT_EQ(m.Colour, 6);
      EXPECT_EQ(m.SenderName, std::string(34, 'n')) << "cut to the record's name";
      joined += (joined.empty() ? "" : " ") + m.Text;
    }
  EXPECT_EQ(joined, text) << "nothing lost, split only at blanks";
}

TEST(LinkBatchesTest, AnAnnouncementHasNoColourAndAnEmptyTextNoRecord) {
  const auto one = LinkBatches(kTableJoined, "", 6, "*** carol just entered IRC #bbs ***");
  ASSERT_EQ(one.size(), 1u);
  ASSERT_EQ(one[0].size(), 1u);
  EXPECT_EQ(one[0][0].Colour, 0);
  EXPECT_EQ(one[0][0].Kind, kTableJoined);
  EXPECT_TRUE(LinkBatches(kChatLine, "carol", 6, "").empty());
}

} // namespace
