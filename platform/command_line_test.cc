#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

constexpr ProgramInfo kInfo{"tallier", "0.1", "usage: tallier", "Counts the chats.\n"};

struct Outcome {
  std::optional<int> code;
  std::string out, err;
};

Outcome Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "tallier");
  char* out_buf = nullptr;
  char* err_buf = nullptr;
  size_t out_size = 0, err_size = 0;
  std::FILE* out = open_memstream(&out_buf, &out_size);
  std::FILE* err = open_memstream(&err_buf, &err_size);
  Outcome o;
  o.code = NoArgumentCommandLine(static_cast<int>(args.size()), args.data(), kInfo, out, err);
  std::fclose(out);
  std::fclose(err);
  o.out.assign(out_buf, out_size);
  o.err.assign(err_buf, err_size);
  free(out_buf);
  free(err_buf);
  return o;
}

TEST(NoArgumentCommandLine, HelpAndVersionOnStdoutEverythingElseIsAUsageError) {
  struct Case {
    std::vector<const char*> args;
    std::optional<int> code;
    std::string out, err;
  } cases[] = {
      {{}, std::nullopt, "", ""},
      {{"--help"}, 0, "usage: tallier\nCounts the chats.\n", ""},
      {{"-h"}, 0, "usage: tallier\nCounts the chats.\n", ""},
      {{"--version"}, 0, "tallier 0.1 (konverso package " KONVERSO_PACKAGE_VERSION ")\n", ""},
      {{"--frobnicate"}, 2, "", "tallier: unknown option --frobnicate\nusage: tallier\n"},
      {{"-x"}, 2, "", "tallier: unknown option -x\nusage: tallier\n"},
      {{"CHATSTAT.CFG"},
       2,
       "",
       "tallier: takes no arguments, not \"CHATSTAT.CFG\"\nusage: tallier\n"},
      {{"--help", "now"}, 2, "", "tallier: takes no arguments, not \"now\"\nusage: tallier\n"},
  };
  for (const Case& c : cases) {
    const Outcome o = Parse(c.args);
    const std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(o.code, c.code) << what;
    EXPECT_EQ(o.out, c.out) << what;
    EXPECT_EQ(o.err, c.err) << what;
  }
}

}  // namespace
}  // namespace platform
