// The text messages a node's page gets beside the screen: the chat as lines
// and the picture keys' names, plain text that no door can turn into a
// control or a turn of direction on the page.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "door/web/page_sessions.h"
#include "testing/temp_dir.h"

namespace web {
namespace {

using Kind = kit::ChatEvent::Kind;
using Speaker = kit::ChatEvent::Speaker;

TEST(PageMessages, AChatEventIsPlainTextWithItsKindAndSpeaker) {
  struct Case {
    const char* what;
    kit::ChatEvent event;
    const char* json;
  } cases[] = {
      {"letters",
       {Kind::kKeys, Speaker::kCaller, 0, "Hall\xC3\xB6"},
       R"({"chat":{"kind":"K","text":"Hallö","who":"C"}})"},
      {"a backspace has its cells",
       {Kind::kBackspace, Speaker::kSysop, 1, ""},
       R"({"chat":{"cells":1,"kind":"B","text":"","who":"S"}})"},
      {"a replaced word",
       {Kind::kReplace, Speaker::kSysop, 3, "Mit freundlichen"},
       R"({"chat":{"cells":3,"kind":"R","text":"Mit freundlichen","who":"S"}})"},
      // From a door that did not clean: C0, DEL, C1 and direction turns are
      // blanks; markup stays text (the page sets it as text).
      {"controls",
       {Kind::kPage, Speaker::kNobody, 0,
        "a\x1b[2Jb\x7f\xC2\x9B"
        "c"},
       R"({"chat":{"kind":"P","text":"a [2Jb  c","who":"-"}})"},
      {"direction turns",
       {Kind::kName, Speaker::kCaller, 0, "x\xE2\x80\xAEgpj.exe\xE2\x81\xA6y\xE2\x80\x8F"},
       R"({"chat":{"kind":"W","text":"x gpj.exe y ","who":"C"}})"},
      {"markup is text",
       {Kind::kKeys, Speaker::kCaller, 0, "<b>&"},
       R"({"chat":{"kind":"K","text":"<b>&","who":"C"}})"},
      {"a broken sequence",
       {Kind::kKeys, Speaker::kCaller, 0, "\xC3"},
       R"({"chat":{"kind":"K","text":"�","who":"C"}})"},
      // Typographic marks near the turns stay.
      {"dashes and quotes",
       {Kind::kKeys, Speaker::kCaller, 0, "\xE2\x80\x94\xE2\x80\x9E"},
       R"({"chat":{"kind":"K","text":"—„","who":"C"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string got = ChatMessage(c.event);
    EXPECT_EQ(nlohmann::json::parse(got), nlohmann::json::parse(c.json)) << got;
  }
}

TEST(PageMessages, ThePictureKeysByTheirNames) {
  testing_support::TempDir dir;
  EXPECT_EQ(PicturesMessage(dir.path() + "/"), "");  // no PICTURES.CFG
  testing_support::WriteFileBytes(dir.File("PICTURES.CFG"),
                                  ";Bilder\r\nLOGO.ANS\r\n\r\n   \r\nGR\x9A\xE1"
                                  "E.ANS\r\nX\x1b[31m.ANS\r\n");
  const nlohmann::json got = nlohmann::json::parse(PicturesMessage(dir.path() + "/"));
  // Empty entries keep their keys' numbers and give no button.
  EXPECT_EQ(got, nlohmann::json::parse(R"({"pictures":[{"n":1,"name":"LOGO.ANS"},
      {"n":4,"name":"GRÜßE.ANS"},{"n":5,"name":"X←[31m.ANS"}]})"));
}

}  // namespace
}  // namespace web
