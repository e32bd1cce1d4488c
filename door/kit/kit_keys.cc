// The kit's own sysop keys and the caller's time.
#include <algorithm>
#include <cstdint>
#include <string>

#include "door/kit/kit_impl.h"
#include "platform/decimal.h"
#include "platform/texts.h"

namespace kit {
namespace {

namespace sc = platform::scan;
const uint8_t kAltQ = sc::AltLetter('Q'), kAltH = sc::AltLetter('H'), kAltS = sc::AltLetter('S');
constexpr uint8_t kF9 = sc::kF1 + 8, kF10 = sc::kF1 + 9;
constexpr int64_t kWarningShownMs = 15000;

std::string Num(long long v) { return std::to_string(v); }

}  // namespace

void DoorKit::Impl::StatusKey(uint8_t scan) {
  status_.PageKey(scan);
  // Rows 24-25 come back from the shared screen when the line goes away.
  if (local_) FlushAll();
}

int64_t DoorKit::Impl::MsLeft() const {
  if (!watchdogs_.started()) return int64_t{user_.minutes_left} * 60000;
  return watchdogs_.MsLeft(Now());
}

// Until the door opens the time left is the user record's, from then on the
// watchdog's alone.
void DoorKit::Impl::AddMinutes(int minutes) {
  if (!watchdogs_.started()) {
    user_.minutes_left = std::max(0, user_.minutes_left + minutes);
  } else {
    watchdogs_.AddMinutes(Now(), minutes);
  }
}

void DoorKit::Impl::Warn(platform::Text id) {
  const std::string text = platform::FitText(texts_[id], platform::kScreenCols);
  const int x = std::max(1, (platform::kScreenCols - static_cast<int>(text.size())) / 2 + 1);
  for (Side* side : sides())
    side->AddOverlay(screen_, x, platform::kScreenRows, text, 0x4F, Now() + kWarningShownMs);
  chat_lines_.Say(Now(), ChatEvent::Kind::kMessage, PlainLine::TextOfRow(text));
  FlushAll();
}

void DoorKit::Impl::InstallKitKeys() {
  const auto Install = [this](int slot, std::function<void()> proc) {
    hotkeys_.Set(slot, HotKeyProc::Kit(slot, std::move(proc)));
  };
  Install(sc::kUp, [this] { AddMinutes(1); });
  Install(sc::kDown, [this] { AddMinutes(-1); });
  Install(kAltQ, [this] { EndByKit("Sysop ended the door (Alt-Q): back to the BBS."); });
  Install(kAltH, [this] {
    if (remote_) remote_->endpoint().HangUp();
    EndByKit("Sysop hung up on the caller (Alt-H).");
  });
  Install(kAltS, [this] {
    // The new level is typed on the sysop's keyboard only; the caller's keys
    // wait in the queue meanwhile.
    std::string digits;
    const std::string keeps = Num(user_.security_level);
    // The prompt in its place, so that the digits behind it always show.
    const std::string prompt =
        platform::FitText(texts_.Format(platform::Text::kKitLevelPrompt, {{"level", keeps}}),
                          platform::DefOf(platform::Text::kKitLevelPrompt).width + keeps.size());
    for (;;) {
      status_.SetPrompt(prompt + digits);
      FlushAll();
      ProcessIntake();
      const auto typed =
          keys_.TakeFirst([](const QueuedKey& k) { return k.local; }, KeyQueue::Before::kKeep);
      if (!typed) {
        Poll(-1);
        continue;
      }
      const platform::Key key = typed->key;
      if (key.extended()) continue;
      if (key.ch == 27) break;
      uint16_t level = 0;
      if (key.ch == 13) {
        if (platform::ParseDecimal<uint16_t>(digits, 0, 65535, &level))
          user_.security_level = level;
        break;
      }
      if (key.ch == 8 && !digits.empty()) digits.pop_back();
      const std::string longer = digits + static_cast<char>(key.ch);
      if (key.ch >= '0' && key.ch <= '9' &&
          platform::ParseDecimal<uint16_t>(longer, 0, 65535, &level))
        digits = longer;
    }
    status_.ClearPrompt();
    FlushAll();
  });
  Install(kF9, [this] {
    muted_ = !muted_;
    if (muted_) SilenceTones();
    FlushAll();
  });
  // F1-F7 and F10 are looked at before the table; the slots show they are taken.
  for (uint8_t s = sc::kF1; s <= sc::kF1 + 6; ++s) Install(s, [this, s] { StatusKey(s); });
  Install(kF10, [this] { StatusKey(kF10); });
}

int DoorKit::Impl::SlotOfKitProc(int home) const {
  if (hotkeys_[home].kit_tag() == home) return home;
  for (int s = 0; s < kHotKeySlots; ++s)
    if (hotkeys_[s].kit_tag() == home) return s;
  return -1;
}

const std::string& DoorKit::Impl::KitKeyHelp() const {
  // The status line asks on every frame; the slots rarely change.
  const uint64_t version = hotkeys_.version();
  if (key_help_known_ && key_help_as_of_ == version) return key_help_;
  // Each key's text after a blank (the quit, hang-up and level keys after
  // two); one that does not fit whole is left out, so no key is half told.
  std::string help;
  auto add = [this, &help](platform::Text id, const char* gap) {
    const std::string more = gap + platform::FitText(texts_[id], platform::DefOf(id).width);
    if (help.size() + more.size() <= static_cast<size_t>(platform::kScreenCols)) help += more;
  };
  using platform::Text;
  add(Text::kKitKeysPages, " ");
  if (SlotOfKitProc(kF9) == kF9) add(Text::kKitKeysTones, " ");
  const int up = SlotOfKitProc(sc::kUp);
  if (up == sc::kUp) {
    add(Text::kKitKeysTime, " ");
  } else if (up == sc::kCtrlPgUp) {
    add(Text::kKitKeysTimeCtrl, " ");
  }
  if (SlotOfKitProc(kAltQ) == kAltQ) add(Text::kKitKeysQuit, "  ");
  if (SlotOfKitProc(kAltH) == kAltH) add(Text::kKitKeysHangUp, "  ");
  if (SlotOfKitProc(kAltS) == kAltS) add(Text::kKitKeysLevel, "  ");
  key_help_ = std::move(help);
  key_help_as_of_ = version;
  key_help_known_ = true;
  return key_help_;
}

}  // namespace kit
