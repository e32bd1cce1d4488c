// The kit's own sysop keys, the caller's time and the status line on the
// sysop's console.
//
// The status line is two rows under the door's 80x25 screen when the console
// has 27 rows or more (drawn with the cursor saved and restored, so the
// door's renderer never notices), else over rows 24 and 25 of the console's
// view only. It is never sent to the caller.
#include <cstdio>

#include "door/kit/kit_impl.h"
#include "platform/cp437.h"

namespace kit {
namespace {

namespace sc = platform::scan;
constexpr uint8_t kAltQ = 16, kAltH = 35, kAltS = 31, kF9 = sc::kF1 + 8, kF10 = sc::kF1 + 9;
constexpr uint8_t kStatusAttr = 0x70;  // black on grey
constexpr int64_t kWarningShownMs = 15000;

std::string Fit(std::string s) {
  // Drop-file texts may hold anything; nothing typed may act as a control.
  for (char& c : s)
    if (static_cast<uint8_t>(c) < 32 || c == 0x7F) c = '?';
  s.resize(platform::kScreenCols, ' ');
  return s;
}

std::string Num(long long v) { return std::to_string(v); }

}  // namespace

bool DoorKit::Impl::IsStatusKey(uint8_t scan) {
  return (scan >= sc::kF1 && scan <= sc::kF1 + 6) || scan == kF10;
}

void DoorKit::Impl::StatusKey(uint8_t scan) {
  if (scan == kF10)
    status_page_ = status_page_ == 0 ? 1 : 0;
  else
    status_page_ = scan - sc::kF1 + 1;
  // Rows 24-25 come back from the shared screen when the line goes away.
  if (local_) FlushAll();
}

int64_t DoorKit::Impl::MsLeft() const {
  if (time_end_ms_ < 0) return int64_t{user_.minutes_left} * 60000;
  return std::max<int64_t>(0, time_end_ms_ - Now());
}

void DoorKit::Impl::AddMinutes(int minutes) {
  if (time_end_ms_ < 0) {
    user_.minutes_left = std::max(0, user_.minutes_left + minutes);
    return;
  }
  time_end_ms_ = std::max(Now(), time_end_ms_ + int64_t{minutes} * 60000);
  if (time_end_ms_ - Now() > 60000) time_warned_ = false;
  user_.minutes_left = static_cast<int32_t>(MsLeft() / 60000);
}

void DoorKit::Impl::Warn(const std::string& text) {
  const int x = std::max(1, (platform::kScreenCols - static_cast<int>(text.size())) / 2 + 1);
  for (Side* side : sides())
    AddOverlay(*side, x, platform::kScreenRows, text, 0x4F, Now() + kWarningShownMs);
  FlushAll();
}

void DoorKit::Impl::InstallKitKeys() {
  hotkeys_[sc::kUp] = [this] { AddMinutes(1); };
  hotkeys_[sc::kDown] = [this] { AddMinutes(-1); };
  hotkeys_[kAltQ] = [this] { EndByKit("Sysop ended the door (Alt-Q): back to the BBS."); };
  hotkeys_[kAltH] = [this] {
    if (remote_) remote_->endpoint->HangUp();
    EndByKit("Sysop hung up on the caller (Alt-H).");
  };
  hotkeys_[kAltS] = [this] {
    // The new level is typed on the sysop's keyboard only; the caller's keys
    // wait in the queue meanwhile.
    std::string digits;
    for (;;) {
      status_prompt_ =
          "New security level (Enter sets, Esc keeps " + Num(user_.security_level) + "): " + digits;
      FlushAll();
      ProcessIntake();
      auto it =
          std::find_if(keys_.begin(), keys_.end(), [](const QueuedKey& k) { return k.local; });
      if (it == keys_.end()) {
        Poll(-1);
        continue;
      }
      const platform::Key key = it->key;
      keys_.erase(it);
      if (key.extended()) continue;
      if (key.ch == 27) break;
      if (key.ch == 13) {
        if (!digits.empty()) user_.security_level = static_cast<uint16_t>(std::stoi(digits));
        break;
      }
      if (key.ch == 8 && !digits.empty()) digits.pop_back();
      if (key.ch >= '0' && key.ch <= '9' && std::stoi(digits + char(key.ch)) <= 65535)
        digits += static_cast<char>(key.ch);
    }
    status_prompt_.clear();
    FlushAll();
  };
  hotkeys_[kF9] = [this] {
    muted_ = !muted_;
    if (muted_ && tones_) tones_->Silence();
    FlushAll();
  };
  // F1-F7 and F10 are looked at before the table; the slots show they are taken.
  for (uint8_t s = sc::kF1; s <= sc::kF1 + 6; ++s) hotkeys_[s] = [this, s] { StatusKey(s); };
  hotkeys_[kF10] = [this] { StatusKey(kF10); };
  for (int s = 0; s < kHotKeySlots; ++s)
    if (hotkeys_[s]) kit_proc_types_[s] = &hotkeys_[s].target_type();
}

namespace {

// The slot that holds the kit's procedure first installed in `home` now
// (the door may replace it, or move it to another key), or -1.
int SlotOfKitProc(const DoorKit::Impl& k, int home) {
  const std::type_info* type = k.kit_proc_types_[home];
  if (type == nullptr) return -1;
  if (k.hotkeys_[home] && k.hotkeys_[home].target_type() == *type) return home;
  for (int s = 0; s < kHotKeySlots; ++s)
    if (k.hotkeys_[s] && k.hotkeys_[s].target_type() == *type) return s;
  return -1;
}

// The key help of the status line: the kit's keys that are still the kit's.
std::string KitKeyHelp(const DoorKit::Impl& k) {
  std::string help = " F1-7 pages F10 hide";
  if (SlotOfKitProc(k, kF9) == kF9) help += " F9 tones";
  const int up = SlotOfKitProc(k, sc::kUp);
  if (up == sc::kUp) {
    help += " Up/Dn time";
  } else if (up == sc::kCtrlPgUp) {
    help += " ^PgUp/^PgDn time";
  }
  if (SlotOfKitProc(k, kAltQ) == kAltQ) help += "  Alt-Q quit";
  if (SlotOfKitProc(k, kAltH) == kAltH) help += "  Alt-H hang up";
  if (SlotOfKitProc(k, kAltS) == kAltS) help += "  Alt-S level";
  return help;
}

}  // namespace

// The two rows of the status line, CP437, 80 cells each; empty when hidden.
static std::pair<std::string, std::string> StatusRows(const DoorKit::Impl& k) {
  const DoorUserInfo& u = k.user_;
  const int64_t left = (k.MsLeft() + 59999) / 60000;
  std::string top = " " + (u.name.empty() ? std::string("(no name)") : u.name) + "  \xB3 Node " +
                    Num(k.node_) + "  \xB3 " + Num(left) + " min left  \xB3 Level " +
                    Num(u.security_level) + (k.muted_ ? "  \xB3 sound off" : "");
  std::string bottom;
  if (!k.status_prompt_.empty()) {
    bottom = " " + k.status_prompt_;
  } else {
    switch (k.status_page_) {
      case 1:
        bottom = KitKeyHelp(k);
        break;
      case 2:
        bottom = " Handle " + u.handle + "  \xB3 " + u.location + "  \xB3 " + u.voice_phone +
                 " / " + u.data_phone;
        break;
      case 3:
        bottom = " " + Num(u.baud) + " baud  \xB3 " + (u.ansi ? "ANSI" : "no ANSI") + "  \xB3 " +
                 (k.remote_ ? (k.remote_->endpoint->charset() == platform::Charset::kUtf8
                                   ? "caller in UTF-8"
                                   : "caller in CP437")
                            : "local, no caller");
        break;
      case 4:
        bottom = " Calls " + Num(u.calls) + "  \xB3 last call " + u.last_date + "  \xB3 born " +
                 u.birth_date + "  \xB3 first call " + u.first_call_date;
        break;
      case 5:
        bottom = " Uploads " + Num(u.uploads_kb) + " KB  \xB3 Downloads " + Num(u.downloads_kb) +
                 " KB  \xB3 Credit " + Num(u.credit);
        break;
      case 6:
        bottom = " Last caller " + u.last_caller;
        break;
      case 7: {
        const char* mode = k.settings_.paging == PagingMode::kAlways  ? "always"
                           : k.settings_.paging == PagingMode::kNever ? "never"
                                                                      : "paging hours";
        bottom = std::string(" Paging ") + mode + "  \xB3 page time " + Num(k.settings_.page_time) +
                 " s  \xB3 inactivity " + Num(k.settings_.inactivity) + " s";
        break;
      }
    }
  }
  return {Fit(top), Fit(bottom)};
}

std::string DoorKit::Impl::StatusBytes(Side& side) {
  Endpoint& ep = *side.endpoint;
  if (ep.rows() < platform::kScreenRows + 2) {
    status_drawn_.clear();
    return {};
  }
  if (status_page_ == 0 && status_prompt_.empty()) {
    if (status_drawn_.empty()) return {};
    status_drawn_.clear();
    return "\x1b"
           "7\x1b[0m\x1b[26;1H\x1b[K\x1b[27;1H\x1b[K\x1b"
           "8";
  }
  auto [top, bottom] = StatusRows(*this);
  if (top + bottom == status_drawn_) return {};
  status_drawn_ = top + bottom;
  const bool utf8 = ep.charset() == platform::Charset::kUtf8;
  auto text = [utf8](std::string s) {
    if (utf8) return platform::Cp437ToUtf8(s);
    for (char& c : s) c = static_cast<char>(platform::Cp437NoC1Byte(static_cast<uint8_t>(c)));
    return s;
  };
  // The console's last cell is left alone: writing it could scroll.
  const std::string last = ep.rows() == platform::kScreenRows + 2 ? bottom.substr(0, 79) : bottom;
  return "\x1b"
         "7\x1b[26;1H\x1b[0;30;47m" +
         text(top) + "\x1b[27;1H" + text(last) +
         "\x1b"
         "8";
}

bool StatusOverView(const DoorKit::Impl& k, const Side& side) {
  const int rows = side.endpoint->rows();
  return side.local && rows >= platform::kScreenRows && rows < platform::kScreenRows + 2 &&
         (k.status_page_ != 0 || !k.status_prompt_.empty());
}

void ComposeStatusRows(const DoorKit::Impl& k, platform::Screen& view) {
  auto [top, bottom] = StatusRows(k);
  for (int x = 1; x <= platform::kScreenCols; ++x) {
    view.SetCell(x, 24, {static_cast<uint8_t>(top[x - 1]), kStatusAttr});
    view.SetCell(x, 25, {static_cast<uint8_t>(bottom[x - 1]), kStatusAttr});
  }
}

}  // namespace kit
