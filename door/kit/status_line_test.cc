// The status line on its own: what its rows say, when it sends them, and
// where it goes on consoles of different heights.
#include "door/kit/status_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "door/kit/scripted_endpoint.h"
#include "platform/keys.h"
#include "testing/vterm_oracle.h"

namespace kit {
namespace {

namespace sc = platform::scan;
using platform::Charset;

struct Facts {
  DoorUserInfo user;
  KitSettings settings;
  std::string help = " the kit's keys";
  platform::Texts texts;
  const char* detach_key = nullptr;
  StatusFacts Get(const Endpoint* caller = nullptr) {
    return {user, 4, 125000, false, settings, caller, [this] { return help; }, detach_key, texts};
  }
};

// With rows set and no columns, the endpoint reports 80 columns. Its output string stays unused
// here, because Bytes() returns what to send and writes nothing itself.
ScriptedEndpoint Console(int rows, Charset cs = Charset::kUtf8) {
  ScriptedEndpoint ep(std::make_shared<std::string>(), cs);
  ep.SetRows(rows);
  return ep;
}

TEST(StatusLine, TheRowsTellTheCallerAndThePageTheSysopChose) {
  Facts f;
  // Just the Esc is masked, to '?'; the "[2J" after it is plain text and stays.
  f.user.name = "Ann\x1b[2J";  // a drop file may hold anything
  f.user.handle = "annie";
  StatusLine s;
  auto [top, bottom] = s.Rows(f.Get());
  EXPECT_EQ(top.size(), 80u);
  EXPECT_TRUE(top.starts_with(" Ann?[2J  \xB3 Node 4  \xB3 3 min left  \xB3")) << top;
  EXPECT_TRUE(bottom.starts_with(" the kit's keys")) << bottom;
  // F2 gives page 2, as PageKey() computes scan - kF1 + 1.
  s.PageKey(sc::kF1 + 1);
  EXPECT_TRUE(s.Rows(f.Get()).second.starts_with(" Handle annie ")) << s.Rows(f.Get()).second;
  // A prompt covers the page without changing it, so ClearPrompt() brings page 2 back with no
  // further key.
  s.SetPrompt("New level: 12");
  EXPECT_TRUE(s.Rows(f.Get()).second.starts_with(" New level: 12")) << s.Rows(f.Get()).second;
  s.ClearPrompt();
  EXPECT_TRUE(s.Rows(f.Get()).second.starts_with(" Handle annie ")) << s.Rows(f.Get()).second;
}

// What a drop file lacks is left out with its label, an item that would
// not fit whole too, and the page of the last caller says "-" for none.
TEST(StatusLine, ItemsWithoutAValueAreLeftOutAndNoneIsCutInTwo) {
  struct Case {
    const char* name;
    int page;
    std::function<void(DoorUserInfo&)> set;
    std::string row;
  };
  // Lengths chosen to overflow: " Handle " and 35 letters make 43 cells, the separator and
  // location bring 72, and the separator with both phones (4 + 33) would make 109, over 80. The
  // phones are therefore left out whole.
  const std::string handle(35, 'h'), location(25, 'l'), phone(15, '0');
  const Case cases[] = {
      {"all dates", 4,
       [](DoorUserInfo& u) {
         u.last_date = "01/02/96", u.birth_date = "03/04/70", u.first_call_date = "05/06/90";
       },
       " Calls 7  \xB3 last call 01/02/96  \xB3 born 03/04/70  \xB3 first call 05/06/90"},
      {"no dates (DOOR32.SYS)", 4, [](DoorUserInfo&) {}, " Calls 7"},
      {"no first call", 4, [](DoorUserInfo& u) { u.last_date = "01/02/96"; },
       " Calls 7  \xB3 last call 01/02/96"},
      {"no last caller", 6, [](DoorUserInfo&) {}, " Last caller -"},
      {"a last caller", 6, [](DoorUserInfo& u) { u.last_caller = "Bob"; }, " Last caller Bob"},
      {"one phone", 2,
       [](DoorUserInfo& u) { u.handle = "annie", u.location = "Berlin", u.data_phone = "030"; },
       " Handle annie  \xB3 Berlin  \xB3 030"},
      {"the phones do not fit", 2,
       [&](DoorUserInfo& u) {
         u.handle = handle, u.location = location, u.voice_phone = u.data_phone = phone;
       },
       " Handle " + handle + "  \xB3 " + location},
      {"no baud", 3, [](DoorUserInfo&) {}, " ANSI  \xB3 local, no caller"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Facts f;
    f.user.calls = 7;
    c.set(f.user);
    StatusLine s;
    // The inverse of PageKey(): page 4 is sent as kF1 + 3.
    s.PageKey(static_cast<uint8_t>(sc::kF1 + c.page - 1));
    std::string want = c.row;
    // Padded to the full width, so the comparison also fails on anything left behind the last
    // item.
    want.resize(80, ' ');
    EXPECT_EQ(s.Rows(f.Get()).second, want);
  }
}

// A translation far too long for its place: each label and word is cut in
// its own columns and ends in the cut's mark, an item that no longer fits
// is left out whole, and the way out of an attached console keeps the
// row's end.
TEST(StatusLine, ALongTranslationIsCutInItsPlaceAndOverwritesNoNeighbour) {
  Facts f;
  for (const platform::TextDef& d : platform::kTextDefs) {
    if (!d.key.starts_with("kit.status.")) continue;
    // The placeholder first, so that the value is told before the cut.
    const size_t open = d.builtin.find('{');
    const std::string value =
        open == std::string_view::npos
            ? ""
            : std::string(d.builtin.substr(open, d.builtin.find('}') - open + 1));
    f.texts.Set(d.id, value + std::string(60, 'W'));
  }
  f.user.name = "Ann";
  f.user.handle = "annie";
  f.user.calls = 7;
  f.user.last_date = "01/02/96";
  f.user.uploads_kb = 12;
  f.settings.page_time = 30;
  f.settings.inactivity = 300;
  f.detach_key = "Ctrl-]";
  // `width` columns: `head`, then the translation up to the cut's mark.
  auto cut = [](size_t width, const std::string& head = "") {
    return head + std::string(width - 1 - head.size(), 'W') + "\xAF";
  };
  auto row = [](std::string r, size_t width = 80) {
    r.resize(width, ' ');
    return r;
  };
  StatusLine s;
  const std::string detach = "\xB3 " + cut(26, "Ctrl-]") + " ";
  EXPECT_EQ(s.Rows(f.Get()).first,
            row(" Ann  \xB3 " + cut(12) + " 4  \xB3 " + cut(17, "3"), 80 - detach.size()) + detach);
  struct Case {
    int page;
    std::string row;
  } cases[] = {
      {2, " " + cut(12) + " annie"},
      {3, " ANSI  \xB3 " + cut(20)},
      {4, " " + cut(12) + " 7  \xB3 " + cut(12) + " 01/02/96"},
      {5, " " + cut(12) + " " + cut(14, "12") + "  \xB3 " + cut(12) + " " + cut(13, "0") +
              "  \xB3 " + cut(12) + " 0"},
      {6, " " + cut(16) + " -"},
      // The inactivity would not fit whole behind the page time.
      {7, " " + cut(12) + " " + cut(16) + "  \xB3 " + cut(12) + " " + cut(14, "30")},
  };
  for (const Case& c : cases) {
    s.PageKey(static_cast<uint8_t>(sc::kF1 + c.page - 1));
    EXPECT_EQ(s.Rows(f.Get()).second, row(c.row)) << "F" << c.page;
  }
  // The Alt-S prompt is the kit's, cut to leave its digits room.
  s.SetPrompt(cut(74) + "12345");
  EXPECT_EQ(s.Rows(f.Get()).second, row(" " + cut(74) + "12345"));
}

TEST(StatusLine, OnlyF1ToF7AndF10AreItsKeys) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int scan = 0; scan < 256; ++scan) {
    const bool mine = (scan >= sc::kF1 && scan <= sc::kF1 + 6) || scan == sc::kF1 + 9;
    EXPECT_EQ(StatusLine::IsPageKey(static_cast<uint8_t>(scan)), mine) << scan;
  }
}

TEST(StatusLine, UnderTheScreenItSendsChangesOnceAndClearsItselfWhenHidden) {
  Facts f;
  StatusLine s;
  ScriptedEndpoint ep = Console(27);
  // The first call has nothing drawn to compare with, so it returns both rows.
  const std::string first = s.Bytes(ep, f.Get());
  testing_support::VTermOracle term(Charset::kUtf8, 80, 27);
  term.Feed(first);
  // The row arrives in UTF-8: the CP437 separator 0xB3 has become the three bytes E2 94 82.
  EXPECT_TRUE(term.Row(26).starts_with(" (no name)  \xE2\x94\x82 Node 4")) << term.Row(26);
  EXPECT_EQ(term.CursorX(), 1);  // the cursor comes back where it was
  EXPECT_EQ(term.CursorY(), 1);
  EXPECT_EQ(s.Bytes(ep, f.Get()), "");
  s.Invalidate();
  // Facts and page are unchanged, so forgetting what was drawn must yield the very same bytes.
  EXPECT_EQ(s.Bytes(ep, f.Get()), first);
  s.PageKey(sc::kF1 + 9);  // F10 hides it
  // Hiding sends one erase of both rows, because something was drawn. That also empties the record
  // of what is drawn, so the next call has nothing to send.
  term.Feed(s.Bytes(ep, f.Get()));
  EXPECT_EQ(term.Row(26), std::string(80, ' '));
  EXPECT_EQ(s.Bytes(ep, f.Get()), "");
}

TEST(StatusLine, ItGoesUnderTheScreenOverItOrNowhereByTheConsolesRows) {
  Facts f;
  struct Case {
    int rows;
    bool bytes, over;
  };
  // The edges of each range: below 25 rows the line has no place, 25 and 26 put it over the view,
  // and from 27 on it has its own two rows. No height gives both.
  for (const Case& c : {Case{0, false, false}, Case{24, false, false}, Case{25, false, true},
                        Case{26, false, true}, Case{27, true, false}, Case{50, true, false}}) {
    StatusLine s;
    ScriptedEndpoint ep = Console(c.rows);
    EXPECT_EQ(!s.Bytes(ep, f.Get()).empty(), c.bytes) << c.rows;
    EXPECT_EQ(s.OverView(ep), c.over) << c.rows;
  }
  // 27 rows exactly: both rows are 80 columns wide, and the console never
  // scrolls for the last cell.
  StatusLine s;
  ScriptedEndpoint ep = Console(27);
  testing_support::VTermOracle term(Charset::kUtf8, 80, 27);
  term.Feed(s.Bytes(ep, f.Get()));
  // Row 27 is the terminal's last, so a wrap after its 80th cell would count as a scrolled line
  // here.
  EXPECT_EQ(term.ScrolledLines(), 0);
  EXPECT_EQ(term.CellAt(80, 26).attr, 0x70);
  EXPECT_EQ(term.CellAt(80, 27).attr, 0x70);
  term.Feed("x");  // auto-wrap is back on after the last cell
  EXPECT_EQ(term.CursorX(), 2);
}

TEST(StatusLine, OverTheViewItTakesRows24And25InBlackOnGrey) {
  Facts f;
  StatusLine s;
  platform::Screen view;
  s.ComposeOver(f.Get(), view);
  // Column 1 is the blank that starts each row, so column 2 has the first character: '(' of "(no
  // name)" above, 't' of the help text below.
  EXPECT_EQ(view.At(2, 24).ch, '(');
  EXPECT_EQ(view.At(2, 24).attr, 0x70);
  EXPECT_EQ(view.At(2, 25).ch, 't');
  // Row 23 is compared with an untouched screen, to show that the line takes nothing above row 24.
  EXPECT_EQ(view.At(2, 23).attr, platform::Screen().At(2, 23).attr);
}

}  // namespace
}  // namespace kit
