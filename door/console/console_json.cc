/*
 * Collects the node status files of one directory and writes them to stdout as a single JSON
 * array. Each file is parsed and checked against the number in its name, then held in a map by
 * node. The array is built once the whole directory has been read, so complaints about single
 * files reach stderr before it.
 */
#include "door/console/console_json.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "door/attach/console_connect.h"
#include "door/bbs/kit_settings.h"
#include "platform/decimal.h"
#include "platform/error_line.h"

namespace console {
namespace {

void Say(const std::string& line) { platform::PrintErrorLine("konverso", line); }

// The node of a file named node<N>.json, 0 for any other name.
int NodeOf(std::string_view name) {
  if (!name.starts_with("node") || !name.ends_with(".json")) return 0;
  int node = 0;
  // Drops the 4 of "node" and the 5 of ".json": node12.json is 11 long, which leaves the 2 digits
  // 12. The two parts cannot overlap, so the length is never negative.
  const std::string_view digits = name.substr(4, name.size() - 4 - 5);
  if (!platform::ParseDecimal(digits, 1, 99999, &node)) return 0;
  return node;
}

}  // namespace

int PrintNodeStatuses(const std::string& home) {
  std::vector<std::string> warnings;
  const kit::KitSettings settings = kit::ReadSettings(kit::ProgramDir(home), &warnings);
  for (const std::string& w : warnings) Say(w);
  const std::string& dir = settings.status_dir;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    Say("cannot read the status directory " + dir + ": " + std::strerror(errno));
    return 1;
  }
  // Sorts by number whatever order readdir gives, so 2 comes before 10.
  std::map<int, nlohmann::ordered_json> nodes;
  while (const dirent* e = ::readdir(d)) {
    const int node = NodeOf(e->d_name);
    if (node == 0) continue;
    const std::string path = dir + e->d_name;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The door replaces the file whole, so a read sees one status or the
    // other; what does not parse is no door's.
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(text.str(), nullptr, false);
    // The number inside must match the name: a node3.json that says 4 is left out.
    if (!in || j.is_discarded() || !j.is_object() || !j.contains("node") || j["node"] != node) {
      Say(path + " is no node status; it is left out");
      continue;
    }
    nodes[node] = std::move(j);
  }
  ::closedir(d);
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  for (auto& [node, j] : nodes) all.push_back(std::move(j));
  const std::string out = all.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  (void)!::write(1, out.data(), out.size());
  return 0;
}

}  // namespace console
