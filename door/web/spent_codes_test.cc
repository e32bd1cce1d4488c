// The spent codes' file: a code used once stays used for a web console
// started again on the same file, until it expires; a file that others
// could have written refuses every code.
#include "door/web/spent_codes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/temp_dir.h"

namespace web {
namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

const std::string kA(32, 'a'), kB(32, 'b');

TEST(SpentCodes, ACodeIsSpentOnceAcrossRestartsUntilItExpires) {
  TempDir dir;
  const std::string path = dir.File("web.spent");
  std::string error;
  {
    SpentCodes first(path);
    EXPECT_TRUE(first.Spend(kA, 1300, 1000, &error)) << error;
    EXPECT_FALSE(first.Spend(kA, 1300, 1001, &error));
    EXPECT_TRUE(first.Spend(kB, 1100, 1001, &error)) << error;
  }
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  SpentCodes again(path);
  EXPECT_FALSE(again.Spend(kA, 1300, 1050, &error)) << "spent before the restart";
  EXPECT_FALSE(again.Spend(kB, 1100, 1050, &error));
  // Expired ones leave the file (their codes open nothing anyway).
  EXPECT_TRUE(again.Spend(std::string(32, 'c'), 1500, 1200, &error)) << error;
  const std::string text = ReadFileBytes(path);
  EXPECT_EQ(text.find(kB), std::string::npos) << text;
  EXPECT_NE(text.find(kA + " 1300\n"), std::string::npos) << text;
}

TEST(SpentCodes, AFileOthersCouldWriteRefusesEveryCode) {
  TempDir dir;
  const std::string path = dir.File("web.spent");
  WriteFileBytes(path, "# konverso web console: spent codes (NONCE EXPIRES)\n");
  ::chmod(path.c_str(), 0666);
  SpentCodes codes(path);
  std::string error;
  EXPECT_FALSE(codes.Spend(kA, 1300, 1000, &error));
  EXPECT_NE(error.find("not a file of yours alone"), std::string::npos) << error;
  EXPECT_EQ(ReadFileBytes(path), "# konverso web console: spent codes (NONCE EXPIRES)\n");
}

}  // namespace
}  // namespace web
