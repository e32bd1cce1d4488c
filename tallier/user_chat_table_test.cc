/*
 * Checks what CountChat does to a table's entries and to its total, for repeated, short, empty and
 * duplicated names, at the upper limit and with many users. Each test fills a table of its own and
 * then compares counts and total.
 */
#include "tallier/user_chat_table.h"

#include <gtest/gtest.h>

#include "tallier/test_fixtures.h"

namespace tallier {
namespace {

using testing_support::Entries;
using testing_support::Of;

TEST(CountChatTest, NewNamesEnterInOrderAndKnownNamesCount) {
  UserChatTable table;
  for (const char* name : {"Bert Bunt", "Anna Alt", "Bert Bunt", "bert bunt", "Bert Bunt "}) {
    table.CountChat(name);
  }
  // Case and a trailing space make a different name, so only the exact repeat raises a count.
  EXPECT_EQ(Of(table),
            (Entries{{"Bert Bunt", 2}, {"Anna Alt", 1}, {"bert bunt", 1}, {"Bert Bunt ", 1}}));
  EXPECT_EQ(table.ChatTotal(), 5);
}

TEST(CountChatTest, ShortNamesStayAtOneButCountInTheTotal) {
  UserChatTable table;
  table.Add("Abe", 5);  // as a data file could hold it
  for (int i = 0; i < 3; ++i) {
    table.CountChat("Abe");
    table.CountChat("Bo");
  }
  // Three rounds of two names add 6 to the total, while Abe keeps its 5 and Bo its first 1: the
  // total is not the sum of the entries.
  EXPECT_EQ(Of(table), (Entries{{"Abe", 5}, {"Bo", 1}}));
  EXPECT_EQ(table.ChatTotal(), 5 + 6);
}

TEST(CountChatTest, EmptyNameIsANewEntryEveryTime) {
  UserChatTable table;
  table.CountChat("");
  table.CountChat("");
  EXPECT_EQ(Of(table), (Entries{{"", 1}, {"", 1}}));
  EXPECT_EQ(table.ChatTotal(), 2);
}

TEST(CountChatTest, EveryEntryOfADuplicatedNameCounts) {
  UserChatTable table;
  table.Add("Zora Zett", 7);
  table.Add("Anna Alt", 1);
  table.Add("Zora Zett", 1);
  table.CountChat("Zora Zett");
  EXPECT_EQ(Of(table), (Entries{{"Zora Zett", 8}, {"Anna Alt", 1}, {"Zora Zett", 2}}));
  // The total is 7 + 1 + 1 = 9 before the call; one chat raises two entries but the total by one.
  EXPECT_EQ(table.ChatTotal(), 10);
}

TEST(CountChatTest, CountsAndTotalStopAt32767) {
  UserChatTable table;
  table.Add("Viel Chat", 32766);
  table.Add("Noch Einer", 20000);
  // The plain sum would be 52766.
  EXPECT_EQ(table.ChatTotal(), 32767);
  for (int i = 0; i < 3; ++i) table.CountChat("Viel Chat");
  EXPECT_EQ(table.entries()[0].Chats, 32767);
  EXPECT_EQ(table.ChatTotal(), 32767);
}

TEST(CountChatTest, TableGrowsPastAHundredUsers) {
  UserChatTable table;
  for (int i = 0; i < 250; ++i) table.CountChat("Caller " + std::to_string(i));
  table.CountChat("Caller 249");
  // ASSERT ends the test here, before entries()[249] could read past a shorter table.
  ASSERT_EQ(table.UserCount(), 250u);
  EXPECT_EQ(table.entries()[249].Chats, 2);
  EXPECT_EQ(table.ChatTotal(), 251);
}

}  // namespace
}  // namespace tallier
