// One chat, three callers: ANSI, AVATAR and plain text. The ANSI bytes in
// libvterm and the AVATAR bytes in the AVATAR terminal of the tests show the
// same chat screen cell for cell; the plain caller reads the lines; the chat
// log is the same for all three.
#include <gtest/gtest.h>

#include <string>

#include "door/chat/chat_test_rig.h"
#include "testing/avatar_terminal.h"
#include "testing/vterm_oracle.h"

namespace door {
namespace {

using testing_support::ChatRig;

struct ChatBytes {
  std::string screen_bytes;  // the chat screen as first drawn
  std::string key_bytes;     // what the keys after it sent
  std::string log;
  platform::Screen screen;
};

ChatBytes ChatWith(const char* emulation) {
  TemplateEntry t = testing_support::TwoWindows();
  t.AnsiFile = "frame.ans";
  ChatRig rig(t);
  rig.home.Write("RADU.INI",
                 std::string("[caller]\ncharset = cp437\nemulation = ") + emulation + "\n");
  // A frame of boxes and shades, as the templates' pictures are.
  std::string frame = "\x1b[0;1;37;44m\x1b[2J\xC9" + std::string(78, '\xCD') + "\xBB";
  for (int y = 2; y < 25; ++y)
    frame += "\x1b[" + std::to_string(y) + ";1H\xBA\x1b[" + std::to_string(y) + ";80H\xBA";
  frame += "\x1b[12;1H\x1b[0;36;44m" + std::string(80, '\xB1');
  rig.home.Write("frame.ans", frame);
  rig.state.kit.DoorOpen();
  DrawChatScreen(rig.state);
  rig.state.kit.DoorDelay(10);  // the screen goes out
  ChatBytes run;
  run.screen_bytes = rig.door.remote_output();
  rig.Caller("Hallo Sysop, wie geht's?\rGut\b\bUT 42!\r");
  rig.Sysop("Gut, danke. Und Dir? \xC3\xA4\xC3\xB6\r");
  rig.Caller("Prima\r");
  rig.Chat();
  run.key_bytes = rig.door.remote_output().substr(run.screen_bytes.size());
  run.log = rig.Log();
  run.screen = rig.screen();
  return run;
}

TEST(ChatEmulations, TheSameChatForAnsiAvatarAndPlainCallers) {
  const ChatBytes ansi = ChatWith("ansi");
  const ChatBytes avatar = ChatWith("avatar");
  const ChatBytes plain = ChatWith("ascii");

  testing_support::VTermOracle vt(platform::Charset::kCp437);
  vt.Feed(ansi.screen_bytes + ansi.key_bytes);
  EXPECT_EQ(vt.Diff(ansi.screen), "");
  testing_support::AvatarTerminal avt;
  avt.Feed(avatar.screen_bytes + avatar.key_bytes);
  EXPECT_EQ(avt.Diff(avatar.screen), "");
  EXPECT_EQ(avt.StrayControls(), 0);
  for (int y = 1; y <= platform::kScreenRows; ++y) {
    for (int x = 1; x <= platform::kScreenCols; ++x) {
      const platform::Cell a = vt.CellAt(x, y), b = avt.CellAt(x, y);
      if (platform::IsBlankGlyph(a.ch) && platform::IsBlankGlyph(b.ch)) {
        EXPECT_EQ(a.attr & 0x70, b.attr & 0x70) << x << "," << y;
      } else {
        EXPECT_EQ(a, b) << x << "," << y;
      }
    }
  }
  // AVATAR says it in fewer bytes: the picture and every key.
  EXPECT_LT(avatar.screen_bytes.size(), ansi.screen_bytes.size() * 8 / 10);
  EXPECT_LT(avatar.key_bytes.size(), ansi.key_bytes.size() * 8 / 10);

  EXPECT_EQ(plain.screen_bytes, "\r\n");
  EXPECT_EQ(plain.key_bytes,
            "Clara Caller: Hallo Sysop, wie geht's?\r\n"
            "Gut\b \b\b \bUT 42!\r\n"
            "Sysop Sam: Gut, danke. Und Dir? \x84\x94\r\n"
            "Clara Caller: Prima\r\n");
  EXPECT_EQ(ansi.log, avatar.log);
  EXPECT_EQ(ansi.log, plain.log);
  EXPECT_NE(ansi.log.find("U: Prima\r\n"), std::string::npos) << ansi.log;
}

}  // namespace
}  // namespace door
