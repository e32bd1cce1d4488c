/*
 * Fills the list of picture names from a text file, leaving out comment lines; counting starts at
 * 1, so index 0 stays empty.
 */
#include "door/bbs/picture_list.h"

#include "platform/dosfs.h"

namespace kit {

bool ReadPictureList(const std::string& path, PictureList* list) {
  // Cleared before the open, so that a failure leaves no old names.
  for (std::string& entry : *list) entry.clear();
  platform::LineReader reader;
  if (!reader.Open(path, nullptr, platform::kMaxConfigFileBytes)) return false;
  int count = 0;
  std::string line;
  while (count < kPictureKeys && reader.ReadLine(line, 255)) {
    if (!line.empty() && line[0] == ';') continue;
    (*list)[++count] = line.substr(0, kPictureNameMax);
  }
  return true;
}

}  // namespace kit
