// Output on both screens: every operation changes the shared Screen, then
// the kit looks for hot keys and, when the last frame is old enough, brings
// both terminals up to date.
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "door/kit/kit_impl.h"
#include "platform/ansi.h"
#include "platform/dosfs.h"
#include "platform/read_file.h"

namespace kit {
namespace {

constexpr size_t kWriteSlice = 512;  // long texts go out in slices, a frame at most 20 ms old
constexpr size_t kFileSlice = 2048;
// ANSI screens, animations included, stay far below this; a file that is
// larger (or grows while it is shown) is shown up to here.
constexpr size_t kMaxShownFileBytes = 1 << 20;

}  // namespace

void DoorKit::Impl::WriteBytes(std::string_view text) {
  while (!text.empty()) {
    const size_t n = std::min(text.size(), kWriteSlice);
    screen_.Write(text.substr(0, n));
    text.remove_prefix(n);
    if (!text.empty()) FlushIfDue();
  }
}

void DoorKit::DoorClearScreen() {
  impl_->screen_.Clear();
  for (Side* side : impl_->sides()) side->ClearOverlays();
  impl_->AfterOutput();
}

void DoorKit::DoorWrite(std::string_view text) {
  impl_->WriteBytes(text);
  impl_->AfterOutput();
}

void DoorKit::DoorWriteLine(std::string_view text) {
  impl_->WriteBytes(text);
  impl_->screen_.NewLine();
  impl_->AfterOutput();
}

void DoorKit::DoorGotoXY(int x, int y) {
  impl_->screen_.GotoXY(x, y);
  impl_->AfterOutput();
}

void DoorKit::DoorTextColor(int color) {
  // As the PC's text colour: values from 16 on also set blink.
  platform::Screen& s = impl_->screen_;
  s.SetAttr(static_cast<uint8_t>((s.Attr() & 0x70) | (color & 0x8F) | ((color & 0x10) << 3)));
  impl_->AfterOutput();
}

void DoorKit::DoorTextBackground(int color) {
  platform::Screen& s = impl_->screen_;
  s.SetAttr(static_cast<uint8_t>((s.Attr() & 0x8F) | ((color << 4) & 0x70)));
  impl_->AfterOutput();
}

void DoorKit::DoorRepeatChar(char ch, int count) {
  while (count > 0) {
    const int n = std::min(count, platform::kScreenCols * platform::kScreenRows);
    impl_->screen_.RepeatChar(static_cast<uint8_t>(ch), n);
    count -= n;
    if (count > 0) impl_->FlushIfDue();
  }
  impl_->AfterOutput();
}

char DoorKit::DoorDisplayFile(std::string_view name, std::string_view stop_keys) {
  Impl& k = *impl_;
  if (name.empty()) return 0;
  const std::string path = platform::ResolveDosPath(name);
  // Closed on every way out: AfterOutput throws when the door ends meanwhile.
  const platform::UniqueFd fd = platform::OpenRegularFile(path);
  if (!fd.valid()) return 0;
  platform::AnsiInterpreter ansi(k.screen_);
  char buf[kFileSlice];
  char stopped_by = 0;
  for (size_t shown = 0; shown < kMaxShownFileBytes;) {
    const ssize_t n = ::read(fd.get(), buf, std::min(sizeof buf, kMaxShownFileBytes - shown));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a file that fails to read shows what it gave
    shown += static_cast<size_t>(n);
    const bool more = ansi.Feed(std::string_view(buf, static_cast<size_t>(n)));
    k.AfterOutput();
    if (!stop_keys.empty()) {
      const auto stop = k.keys_.TakeFirst(
          [stop_keys](const QueuedKey& q) {
            return !q.key.extended() &&
                   stop_keys.find(static_cast<char>(q.key.ch)) != std::string_view::npos;
          },
          KeyQueue::Before::kKeep);
      if (stop) stopped_by = static_cast<char>(stop->key.ch);
    }
    if (!more || stopped_by != 0) break;
  }
  k.FlushAll();
  return stopped_by;
}

void DoorKit::DoorRepaintRemote() {
  if (impl_->remote_) impl_->remote_->Invalidate();
  impl_->FlushAll();
}

void DoorKit::DoorLocalWrite(std::string_view text) {
  Impl& k = *impl_;
  if (k.local_)
    k.local_->AddOverlay(k.screen_, k.screen_.CursorX(), k.screen_.CursorY(), text,
                         k.screen_.Attr(), -1);
  k.AfterOutput();
}

bool DoorKit::CallerPlain() const { return impl_->remote_ && impl_->remote_->plain(); }

void DoorKit::Impl::ReadChatEvent(const ChatEvent& event) {
  if (remote_ && remote_->plain()) remote_->WritePlain(remote_->plain()->Read(event));
  console_host_.ChatLine(event);
}

void DoorKit::ChatKey(ChatEvent::Speaker speaker, std::string_view name, char key) {
  impl_->chat_lines_.Key(impl_->Now(), speaker, name, static_cast<uint8_t>(key));
}

void DoorKit::ChatReplace(ChatEvent::Speaker speaker, std::string_view name, int cells,
                          std::string_view shown) {
  impl_->chat_lines_.Replace(impl_->Now(), speaker, name, cells, shown);
}

void DoorKit::ChatSay(ChatEvent::Kind kind, std::string_view text) {
  Impl& k = *impl_;
  if (kind == ChatEvent::Kind::kStart) k.chat_on_ = true;
  if (kind == ChatEvent::Kind::kEnd) {
    if (!k.chat_on_) return;
    k.chat_on_ = false;
  }
  // A page says who pages, by the name the chat gives the caller.
  const std::string caller =
      kind == ChatEvent::Kind::kPage ? k.user_.name.substr(0, 35) : std::string();
  k.chat_lines_.Say(k.Now(), kind, text, caller);
}

void DoorKit::CallerLine(std::string_view text) {
  impl_->chat_lines_.Say(impl_->Now(), ChatEvent::Kind::kMessage, text);
}

void DoorKit::CallerScreenText() {
  const platform::Screen& s = impl_->screen_;
  for (int y = 1; y <= platform::kScreenRows; ++y) {
    std::string row;
    for (int x = 1; x <= platform::kScreenCols; ++x) row += static_cast<char>(s.At(x, y).ch);
    const std::string text = PlainLine::TextOfRow(row);
    if (!text.empty()) CallerLine(text);
  }
}

}  // namespace kit
