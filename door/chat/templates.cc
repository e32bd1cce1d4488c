/*
 * Reads the template file in one go, cuts it into fixed-size records and places each in the door
 * state's table by the number it carries, not by its position in the file. Name positions out of
 * range are replaced on the way. Colours wait in the placer until the last record is in; the
 * finishing step then copies them to both sides and sets the count.
 */
#include "door/chat/templates.h"

#include <string>

#include "common/template_record.h"
#include "door/core/config.h"
#include "door/core/fatal.h"
#include "platform/dosfs.h"
#include "platform/read_file.h"

namespace door {
namespace {

using common::kTemplateRecordSize;

// Both ends are inclusive: 2 and 50 are kept, 1 and 51 give the fallback.
int16_t NameX(int16_t x, int16_t fallback) { return x >= 2 && x <= 50 ? x : fallback; }
int16_t NameY(int16_t y, int16_t fallback) { return y >= 2 && y <= 23 ? y : fallback; }

// Fills the table from whole records; each one's colours are kept aside so
// both sides' colour sets can be built once every record is placed.
class Placer {
 public:
  explicit Placer(DoorState& state) : state_(state) {}

  void Add(std::string_view record_bytes) {
    const common::TemplateRecord r = common::DecodeTemplateRecord(record_bytes);
    // The number comes from the file and indexes both the table and colors_, so this check must
    // stay ahead of them.
    if (r.Number < 1 || r.Number > kTemplateCount) return;
    TemplateEntry& e = state_.TemplateTable[r.Number];
    e.SysopMinX = r.SysopMinX;
    e.SysopMaxX = r.SysopMaxX;
    e.SysopMinY = r.SysopMinY;
    e.SysopMaxY = r.SysopMaxY;
    e.UserMinX = r.UserMinX;
    e.UserMaxX = r.UserMaxX;
    e.UserMinY = r.UserMinY;
    e.UserMaxY = r.UserMaxY;
    e.Background = r.Background;
    e.SysopNameX = NameX(r.SysopNameX, 2);
    e.SysopNameY = NameY(r.SysopNameY, 2);
    e.UserNameX = NameX(r.UserNameX, 30);
    e.UserNameY = NameY(r.UserNameY, 13);
    e.AnsiFile = Cut(r.AnsiFile, common::kAnsiFileMax);
    colors_[r.Number] = {r.ColorUpper, r.ColorLower, r.ColorDigits, r.ColorOther};
  }

  // Templates the file does not define get colour 0 on both sides.
  void Finish() {
    for (int n = 1; n <= kTemplateCount; ++n) {
      state_.TemplateTable[n].SysopColors = colors_[n];
      state_.TemplateTable[n].UserColors = colors_[n];
    }
    state_.TemplateCount = kTemplateCount;
  }

 private:
  DoorState& state_;
  // One slot more than there are templates, so a record's number is the index; slot 0 stays
  // unused.
  std::array<ColorSet, kTemplateCount + 1> colors_{};
};

}  // namespace

void LoadTemplates(DoorState& state) {
  const std::string path = DoorFilePath(state.config.TEMPLPFAD, "template.ctl");
  const platform::SmallFile file = platform::ReadSmallFile(path, common::kMaxTemplateFileBytes);
  if (!file.opened) FatalReadError(state, "TEMPLATE.CTL", path);
  if (!file.ok) platform::ThrowIoError(path, file.error);
  Placer placer(state);
  std::string_view rest = file.bytes;
  for (; rest.size() >= kTemplateRecordSize; rest.remove_prefix(kTemplateRecordSize)) {
    placer.Add(rest.substr(0, kTemplateRecordSize));
  }
  placer.Finish();
}

}  // namespace door
