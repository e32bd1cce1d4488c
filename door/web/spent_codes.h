// The links' one-time codes that were used, kept in web.spent beside the
// token file (mode 0600) until they expire, so that a code opens once even
// across restarts of the web console (whose link key outlives them):
//
//   # konverso web console: spent codes (NONCE EXPIRES)
//   <32 hex digits> <Unix seconds>
//
// Only the web console writes it, replacing it whole at each code.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace web {

class SpentCodes {
 public:
  // Empty `path`: kept in memory only.
  explicit SpentCodes(std::string path) : path_(std::move(path)) {}

  // Whether the code with `nonce`, valid until `expires`, is used for the
  // first time at `now`; it is spent from then on. False when it was used
  // before, or when the file cannot be read or written (*error says why):
  // a code that might have been used opens nothing.
  bool Spend(const std::string& nonce, int64_t expires, int64_t now, std::string* error);

  // Spent codes are kept until they expire; past this many at once (codes
  // come only from those who hold the key) the oldest go.
  static constexpr size_t kMax = 4096;

 private:
  bool Load(std::string* error);

  std::string path_;
  std::map<std::string, int64_t> spent_;  // nonce -> when its code expires
};

}  // namespace web
