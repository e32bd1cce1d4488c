// Small builders for the files tallier reads, shared by its tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tallier/user_chat_table.h"

namespace testing_support {

// One CHATSTAT.DAT record; `fill` goes into the bytes after the name, which
// readers must ignore.
inline std::string StatRecord(std::string_view name, int16_t count, char fill = '\0') {
  std::string r(258, fill);
  r[0] = static_cast<char>(name.size());
  r.replace(1, name.size(), name);
  auto u = static_cast<uint16_t>(count);
  r[256] = static_cast<char>(u & 0xFF);
  r[257] = static_cast<char>(u >> 8);
  return r;
}

// The six lines the door writes at the start of every run.
inline std::string HeaderBlock(std::string_view user) {
  std::string rule(72, '\xC4');
  return "\xC9\xCD" + rule + "\xFE\r\n" + "\xB3 Sysop : Der Sysop\r\n" +
         "\xB3 User  : " + std::string(user) + "\r\n" +
         "\xB3 Datum : Mittwoch, DEN 07.02.1996\r\n" + "\xB3 Zeit  : 09:05:03 UHR\r\n" +
         "\xC8\xCD" + rule + "\xFE\r\n";
}

// A table's entries as (Name, Chats) pairs, in table order.
using Entries = std::vector<std::pair<std::string, int>>;
inline Entries Of(const tallier::UserChatTable& table) {
  Entries out;
  for (const tallier::UserChatEntry& e : table.entries()) out.emplace_back(e.Name, e.Chats);
  return out;
}

}  // namespace testing_support
