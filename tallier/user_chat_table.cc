#include "tallier/user_chat_table.h"

#include <algorithm>

namespace tallier {

namespace {

int AddSaturated(int a, int b) {
  return static_cast<int>(std::min<int64_t>(int64_t{a} + b, kMaxChats));
}

}  // namespace

void UserChatTable::Index(size_t entry) {
  const std::string& name = entries_[entry].Name;
  if (name.empty()) return;  // an empty name never matches, so it is never looked up
  by_name_[name].push_back(static_cast<uint32_t>(entry));
}

void UserChatTable::Add(std::string name, int chats) {
  entries_.push_back({std::move(name), std::min(chats, kMaxChats)});
  Index(entries_.size() - 1);
  chat_total_ = AddSaturated(chat_total_, chats);
}

void UserChatTable::CountChat(std::string_view name) {
  chat_total_ = AddSaturated(chat_total_, 1);
  auto found = name.empty() ? by_name_.end() : by_name_.find(name);
  if (found == by_name_.end()) {
    entries_.push_back({std::string(name), 1});
    Index(entries_.size() - 1);
    return;
  }
  if (name.size() <= kShortName) return;
  for (uint32_t entry : found->second) {
    entries_[entry].Chats = AddSaturated(entries_[entry].Chats, 1);
  }
}

}  // namespace tallier
