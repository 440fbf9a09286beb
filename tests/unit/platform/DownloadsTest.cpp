// Downloads: the page's suggested name made safe for the Downloads folder, a free name when
// the file exists, and the file an unattended "save" answer chooses.

#include <gtest/gtest.h>

#include "platform/Answers.h"
#include "platform/Downloads.h"
#include "support/TestSupport.h"

namespace odl::test {
namespace {

TEST(DownloadsTest, SuggestedNamesBecomeSafeFileNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"export.csv", "export.csv"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"dir\\evil.exe", "evil.exe"},
      {"line\nbreak\t.txt", "linebreak.txt"},
      {"  .. ", "download"},
      {"", "download"},
      {"r\xC3\xA9sum\xC3\xA9 2024.pdf ", "r\xC3\xA9sum\xC3\xA9 2024.pdf"},
  };
  for (const auto& [suggested, expected] : cases) {
    SCOPED_TRACE(suggested);
    EXPECT_EQ(safeDownloadName(suggested), expected);
  }
}

TEST(DownloadsTest, TakenNamesGetANumber) {
  TempDir folder;
  EXPECT_EQ(unusedPathIn(folder.path(), "data.csv"), folder.path() / "data.csv");
  folder.write("data.csv", "1");
  folder.write("data (1).csv", "2");
  EXPECT_EQ(unusedPathIn(folder.path(), "data.csv"), folder.path() / "data (2).csv");
  folder.write("README", "x");
  EXPECT_EQ(unusedPathIn(folder.path(), "README"), folder.path() / "README (1)");
}

TEST(DownloadsTest, SaveAnswersChooseTheFile) {
  const std::filesystem::path proposed = "/home/u/Downloads/a.csv";
  EXPECT_EQ(savePathFromAnswer(Value("accept"), proposed), proposed);
  EXPECT_EQ(savePathFromAnswer(Value("/tmp/b.csv"), proposed), std::filesystem::path("/tmp/b.csv"));
  EXPECT_EQ(savePathFromAnswer(Value(), proposed), std::nullopt);
  // The answers file refuses other forms before a run starts.
  const std::string error = Answers::parse(R"({"save": "yes"})").errorMessage();
  EXPECT_NE(error.find("\"accept\", an absolute path or null"), std::string::npos) << error;
  EXPECT_TRUE(Answers::parse(R"({"save": ["accept", "/tmp/x", null]})"));
}

}  // namespace
}  // namespace odl::test
