// The unread messages on real files: what the mark leaves unread, across a
// restart, after the file was emptied, and what a mark that does not fit
// leaves as it was.
#include "door/web/caller_messages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "door/bbs/page_message.h"
#include "testing/temp_dir.h"

namespace web {
namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

kit::PageMessage Message(const std::string& caller, int node = 1) {
  kit::PageMessage m;
  m.when = {2027, 1, 4, 1, 13, 5, 22};
  m.node = node;
  m.caller = caller;
  m.reason = "Frage";
  m.lines = {"Bitte ruf an"};
  return m;
}

struct Rig {
  TempDir dir;
  std::string file = dir.File("MESSAGES.TXT"), mark = dir.File("messages.read");
  CallerMessages messages{file, mark};

  void Add(const std::string& caller) { kit::AppendPageMessage(file, Message(caller)); }
  nlohmann::json Json() const { return nlohmann::json::parse(messages.json()); }
  // The callers of the messages shown, in order.
  std::vector<std::string> Callers() const {
    std::vector<std::string> out;
    const nlohmann::json json = Json();
    for (const auto& m : json["messages"]) out.push_back(m["caller"]);
    return out;
  }
  std::string Upto() const { return std::to_string(Json()["upto"].get<size_t>()); }
};

TEST(CallerMessages, UnreadAreThoseAfterTheMarkAndStaySoAcrossARestart) {
  Rig r;
  EXPECT_FALSE(r.messages.Reload());  // no file: nothing to show, no problem
  EXPECT_EQ(r.messages.json(), R"({"messages":[],"more":0,"upto":0})");
  r.Add("Hans");
  r.Add("Erika");
  ASSERT_TRUE(r.messages.Reload());
  EXPECT_EQ(r.Callers(), (std::vector<std::string>{"Hans", "Erika"}));
  EXPECT_FALSE(r.messages.Reload());  // nothing changed

  // One that comes after the page was shown stays unread when it marks.
  const std::string upto = r.Upto();
  r.Add("Otto");
  std::string error;
  ASSERT_TRUE(r.messages.MarkRead(upto, &error)) << error;
  EXPECT_EQ(r.Callers(), std::vector<std::string>{"Otto"});
  struct stat st;
  ASSERT_EQ(::stat(r.mark.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  CallerMessages again(r.file, r.mark);
  again.Reload();
  EXPECT_EQ(again.json(), r.messages.json());
  ASSERT_TRUE(again.MarkRead(std::to_string(std::filesystem::file_size(r.file)), &error));
  EXPECT_EQ(nlohmann::json::parse(again.json())["messages"].size(), 0u);

  // The sysop emptied the file and a new caller wrote: the mark no longer
  // fits what is there, and every message in it is unread.
  std::filesystem::remove(r.file);
  r.Add("Neu, aber laenger als alle davor zusammen: " + std::string(600, 'x'));
  r.Add("Paula");
  r.messages.Reload();
  EXPECT_EQ(r.Callers().size(), 2u);
}

TEST(CallerMessages, AMarkThatFitsNoMessageLeavesTheMarkAsItWas) {
  Rig r;
  r.Add("Hans");
  r.Add("Erika");
  r.messages.Reload();
  const std::string first_end = std::to_string(kit::FormatPageMessage(Message("Hans")).size());
  std::string error;
  ASSERT_TRUE(r.messages.MarkRead(first_end, &error)) << error;
  const std::string mark = ReadFileBytes(r.mark);
  for (const std::string& upto :
       std::vector<std::string>{"", "x", "-1", "7", "99999999", first_end + " "}) {
    error.clear();
    EXPECT_FALSE(r.messages.MarkRead(upto, &error)) << upto;
    EXPECT_FALSE(error.empty()) << upto;
    EXPECT_EQ(ReadFileBytes(r.mark), mark) << upto;
  }
  EXPECT_EQ(r.Callers(), std::vector<std::string>{"Erika"});
  // A mark file someone wrote by hand that does not fit: all unread.
  WriteFileBytes(r.mark, "3 0000\n");
  r.messages.Reload();
  EXPECT_EQ(r.Callers().size(), 2u);
}

TEST(CallerMessages, TextsCarryNoControlByteAndTheNewestAreShown) {
  Rig r;
  kit::PageMessage m = Message("Eve\x1b[31m");
  m.reason = "<b>fett</b>";
  m.lines = {"\x01\x07\x1b]0;owned\x07"};
  kit::AppendPageMessage(r.file, m);
  r.messages.Reload();
  const std::string& json = r.messages.json();
  for (char c : json) ASSERT_FALSE(static_cast<unsigned char>(c) < 32) << json;
  const nlohmann::json all = r.Json();
  ASSERT_EQ(all["messages"].size(), 1u);
  const nlohmann::json& shown = all["messages"][0];
  EXPECT_EQ(shown["caller"], "Eve\u2190[31m");
  EXPECT_EQ(shown["reason"], "<b>fett</b>");  // text for textContent, as typed
  EXPECT_EQ(shown["lines"][0], "\u263A\u2022\u2190]0;owned\u2022");
  EXPECT_EQ(shown["when"], "2027-01-04 13:05:22");
  EXPECT_EQ(shown["outcome"], "unanswered");

  for (size_t i = 0; i < CallerMessages::kMaxShown + 4; ++i) r.Add("c" + std::to_string(i));
  r.messages.Reload();
  EXPECT_EQ(r.Json()["messages"].size(), CallerMessages::kMaxShown);
  EXPECT_EQ(r.Json()["more"], 5);
  EXPECT_EQ(r.Callers().back(), "c" + std::to_string(CallerMessages::kMaxShown + 3));
}

TEST(CallerMessages, AFileThatCannotBeReadIsSaid) {
  Rig r;
  std::filesystem::create_directory(r.file);
  r.messages.Reload();
  EXPECT_NE(r.Json().value("problem", "").find("MESSAGES.TXT"), std::string::npos)
      << r.messages.json();
}

}  // namespace
}  // namespace web
