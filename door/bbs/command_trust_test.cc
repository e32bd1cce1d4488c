// Commands of a settings file that another user could have written are
// refused, by the file's mode and owner and by those of every directory
// above it, a symbolic link's target included.
#include "door/bbs/command_trust.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "testing/temp_dir.h"

namespace kit {
namespace {

using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Each case builds its own tree under a fresh temporary root and states the verdict it expects.
// The directories above that root are checked too, so the trusted cases pass only where the
// temporary directory itself lies under directories that pass, such as a sticky /tmp. The walk
// goes from the deepest directory upwards, so a refusal names the nearest offender first.
TEST(SettingsMayRunCommands, RefusesWhatAnotherUserCouldRewriteAndSaysHowToMendIt) {
  struct Case {
    const char* what;
    // Makes the settings file under `root` and returns its path.
    std::function<std::string(const std::string& root)> make;
    // Looked for inside *why, not compared with it, so a case may give only the start of the
    // sentence.
    std::string said;  // empty: trusted; ROOT for the test's directory
  };
  // The mode is set with chmod after the write because the umask trims modes at creation: under
  // umask 022 a file asked for as 0666 would come out as 0644.
  auto file = [](const std::string& dir, mode_t mode) {
    ::mkdir(dir.c_str(), 0755);
    WriteFileBytes(dir + "/RADU.INI", "[paging]\nalert_command = true\n");
    ::chmod((dir + "/RADU.INI").c_str(), mode);
    return dir + "/RADU.INI";
  };
  const Case cases[] = {
      {"a file of its own in a directory of its own",
       [&](const std::string& r) { return file(r + "/home", 0644); }, ""},
      {"a file the group may write, as the sysop chose",
       [&](const std::string& r) { return file(r + "/home", 0664); }, ""},
      {"no file at all", [](const std::string& r) { return r + "/RADU.INI"; }, ""},
      {"a file every user can write", [&](const std::string& r) { return file(r + "/home", 0666); },
       "the settings file ROOT/home/RADU.INI (mode 0666) can be written by every user; mend it "
       "with: chmod o-w ROOT/home/RADU.INI"},
      {"a program directory every user can write",
       [&](const std::string& r) {
         const std::string path = file(r + "/home", 0644);
         ::chmod((r + "/home").c_str(), 0777);
         return path;
       },
       "the directory ROOT/home above ROOT/home/RADU.INI (mode 0777) can be written by every "
       "user; mend it with: chmod o-w ROOT/home"},
      {"a directory higher up that every user can write",
       [&](const std::string& r) {
         ::mkdir((r + "/bbs").c_str(), 0777);
         ::chmod((r + "/bbs").c_str(), 0777);
         return file(r + "/bbs/home", 0644);
       },
       "the directory ROOT/bbs above ROOT/bbs/home/RADU.INI (mode 0777)"},
      {"a sticky directory such as /tmp above a directory of its own",
       [&](const std::string& r) {
         ::mkdir((r + "/tmp").c_str(), 0777);
         ::chmod((r + "/tmp").c_str(), 01777);
         return file(r + "/tmp/home", 0644);
       },
       ""},
      {"a link to a file in a directory every user can write",
       [&](const std::string& r) {
         // The link's own directory is 0755 and passes. The refusal comes from the second walk,
         // over the resolved path, which is why the message names ROOT/shared/RADU.INI and not the
         // link.
         const std::string target = file(r + "/shared", 0644);
         ::chmod((r + "/shared").c_str(), 0777);
         ::mkdir((r + "/home").c_str(), 0755);
         ::symlink(target.c_str(), (r + "/home/RADU.INI").c_str());
         return r + "/home/RADU.INI";
       },
       "the directory ROOT/shared above ROOT/shared/RADU.INI (mode 0777)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // Messages carry resolved paths, so ROOT has to stand for the resolved directory as well. With
    // a null buffer realpath allocates the result, which is freed once copied.
    char* real = ::realpath(dir.path().c_str(), nullptr);
    const std::string root = real;
    ::free(real);
    const std::string path = c.make(root);
    std::string why;
    const bool trusted = SettingsMayRunCommands(path, &why);
    std::string said = c.said;
    // The search starts from the front after each replacement, so the temporary path must not
    // contain ROOT itself.
    for (size_t at; (at = said.find("ROOT")) != std::string::npos;) said.replace(at, 4, root);
    EXPECT_EQ(trusted, said.empty()) << why;
    if (!said.empty()) {
      EXPECT_NE(why.find(said), std::string::npos) << why;
    }
  }
}

TEST(SettingsMayRunCommands, RefusesAFileOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  TempDir dir;
  const std::string path = dir.File("RADU.INI");
  WriteFileBytes(path, "[paging]\nalert_command = true\n");
  // Id 65534 is neither root nor the effective user, which is 0 here. The owner check thus refuses
  // the file, and the suggested chown names root.
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  std::string why;
  EXPECT_FALSE(SettingsMayRunCommands(path, &why));
  EXPECT_NE(why.find("belongs to"), std::string::npos) << why;
  EXPECT_NE(why.find("chown root " + path), std::string::npos) << why;
}

}  // namespace
}  // namespace kit
