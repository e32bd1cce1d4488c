#include <gtest/gtest.h>

#include "door/kit/door_kit.h"

namespace kit {
namespace {

KitOptions Parse(std::vector<std::string> args, std::vector<std::string>* rest) {
  args.insert(args.begin(), "konverso");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  return ParseKitOptions(static_cast<int>(argv.size()), argv.data(), rest);
}

TEST(KitOptions, TakesTheKitsOptionsAndLeavesTheDoorsArgumentsInOrder) {
  std::vector<std::string> rest;
  const KitOptions o = Parse({"D", "--home", "/h", "--dropfile", "/d/DOOR.SYS", "x", "--listen",
                              "0.0.0.0:2323", "--node", "4", "--charset", "utf8"},
                             &rest);
  EXPECT_EQ(rest, (std::vector<std::string>{"D", "x"}));
  EXPECT_EQ(o.home, "/h");
  EXPECT_EQ(o.dropfile, "/d/DOOR.SYS");
  EXPECT_EQ(o.line, KitOptions::Line::kListen);
  EXPECT_EQ(o.listen, "0.0.0.0:2323");
  EXPECT_EQ(o.node, 4);
  EXPECT_EQ(o.charset, KitOptions::CallerCharset::kUtf8);
  rest.clear();
  EXPECT_EQ(Parse({"--socket", "5"}, &rest).socket_fd, 5);
  EXPECT_EQ(Parse({"--stdio"}, &rest).line, KitOptions::Line::kStdio);
  EXPECT_EQ(Parse({"--local"}, &rest).line, KitOptions::Line::kLocal);
  EXPECT_EQ(Parse({}, &rest).line, KitOptions::Line::kAuto);
}

TEST(KitOptions, BadOptionsEndWithAUsageLine) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--home"},
                                                                {"--socket", "x"},
                                                                {"--listen", "host:"},
                                                                {"--listen", "99999"},
                                                                {"--node", "0"},
                                                                {"--charset", "latin1"},
                                                                {"--stdio", "--local"},
                                                                {"--frobnicate"}}) {
    std::vector<std::string> rest;
    try {
      Parse(args, &rest);
      ADD_FAILURE() << args[0] << " was taken";
    } catch (const platform::ProgramEnd& e) {
      EXPECT_EQ(e.exit_code(), 1);
      EXPECT_NE(std::string(e.what()).find("usage: konverso"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace kit
