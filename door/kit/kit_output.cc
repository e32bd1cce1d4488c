// Output on both screens: every operation changes the shared Screen, then
// the kit looks for hot keys and, when the last frame is old enough, brings
// both terminals up to date.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "door/kit/kit_impl.h"
#include "platform/ansi.h"
#include "platform/dosfs.h"

namespace kit {
namespace {

constexpr size_t kWriteSlice = 512;  // long texts go out in slices, a frame at most 20 ms old
constexpr size_t kFileSlice = 2048;

}  // namespace

platform::Screen DoorKit::Impl::Compose(Side& side) {
  platform::Screen view = screen_;
  for (Overlay& o : side.overlays) {
    std::erase_if(o.items,
                  [&](const Overlay::Item& it) { return screen_.At(it.x, it.y) != it.base; });
    for (const Overlay::Item& it : o.items) view.SetCell(it.x, it.y, it.cell);
  }
  std::erase_if(side.overlays, [](const Overlay& o) { return o.items.empty(); });
  if (StatusOverView(*this, side)) ComposeStatusRows(*this, view);
  return view;
}

void DoorKit::Impl::AddOverlay(Side& side, int x, int y, std::string_view text, uint8_t attr,
                               int64_t expires_ms) {
  if (y < 1 || y > platform::kScreenRows) return;
  Overlay o;
  o.expires_ms = expires_ms;
  for (size_t i = 0; i < text.size(); ++i) {
    const int cx = x + static_cast<int>(i);
    if (cx < 1) continue;
    if (cx > platform::kScreenCols) break;
    o.items.push_back({cx, y, {static_cast<uint8_t>(text[i]), attr}, screen_.At(cx, y)});
  }
  if (!o.items.empty()) side.overlays.push_back(std::move(o));
}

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
  for (Side* side : impl_->sides()) side->overlays.clear();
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

char DoorKit::DoorDisplayFile(std::string_view name, std::string_view stop_keys, bool paging) {
  (void)paging;  // the door never asks for page pauses; the file runs through
  Impl& k = *impl_;
  if (name.empty()) return 0;
  const std::string path = platform::ResolveDosPath(name);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  platform::AnsiInterpreter ansi(k.screen_);
  char buf[kFileSlice];
  char stopped_by = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a file that fails to read shows what it gave
    const bool more = ansi.Feed(std::string_view(buf, static_cast<size_t>(n)));
    k.AfterOutput();
    if (!stop_keys.empty()) {
      for (auto it = k.keys_.begin(); it != k.keys_.end(); ++it) {
        if (!it->key.extended() &&
            stop_keys.find(static_cast<char>(it->key.ch)) != std::string_view::npos) {
          stopped_by = static_cast<char>(it->key.ch);
          k.last_local_ = it->local;
          k.keys_.erase(it);
          break;
        }
      }
    }
    if (!more || stopped_by != 0) break;
  }
  ::close(fd);
  k.FlushAll();
  return stopped_by;
}

void DoorKit::DoorRepaintRemote() {
  if (impl_->remote_) impl_->remote_->renderer.Invalidate();
  impl_->FlushAll();
}

void DoorKit::DoorLocalWrite(std::string_view text) {
  Impl& k = *impl_;
  if (k.local_)
    k.AddOverlay(*k.local_, k.screen_.CursorX(), k.screen_.CursorY(), text, k.screen_.Attr(), -1);
  k.AfterOutput();
}

}  // namespace kit
