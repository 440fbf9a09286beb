/*
 * Checks two test helpers: a temporary directory that deletes itself, and a fixture that installs
 * a simulated platform when built and removes it when destroyed. Both depend on object lifetime,
 * so each test makes its object in an inner scope and looks at what remains after the scope
 * closes.
 */
#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace odl {
namespace {

TEST(TempDirTest, WritesNestedFilesAndRemovesEverythingOnDestruction) {
  std::filesystem::path root;
  {
    test::TempDir first, second;
    root = first.path();
    EXPECT_NE(first.path(), second.path());
    EXPECT_TRUE(std::filesystem::is_directory(root));
    // The explicit length keeps the zero byte, which would otherwise end the text after "x". The
    // folders a and a/b do not exist yet; write has to create them.
    const auto file = first.write("a/b/c.txt", std::string("x\0y", 3));
    EXPECT_EQ(file, root / "a/b/c.txt");
    EXPECT_EQ(test::readFile(file), std::string("x\0y", 3));
  }
  EXPECT_FALSE(std::filesystem::exists(root));
}

// Builds and destroys a SimTest outside of a test body, to observe its set-up and teardown.
class ProbeTest : public test::SimTest {
 public:
  // A test class stays abstract until it has a body; this empty one allows a plain local object.
  void TestBody() override {}
  using SimTest::app;
  using SimTest::loop;
  using SimTest::sim;
};

TEST(SimTestFixtureTest, InstallsTheApplicationFolderAndUninstallsOnDestruction) {
  bool ran = false;
  std::weak_ptr<int> droppedTimerToken;
  {
    ProbeTest probe;
    EXPECT_TRUE(hasPlatform());
    EXPECT_EQ(test::readFile(probe.app() / "config.xml"), test::kMinimalConfigXml);
    EXPECT_TRUE(std::filesystem::exists(probe.app() / "www/index.html"));
    const Value* name = platform().mainBundle().objectForInfoDictionaryKey("CFBundleDisplayName");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(*name, Value("Test"));
    EXPECT_EQ(platform()
                  .mainBundle()
                  .objectForInfoDictionaryKey("CFBundleShortVersionString")
                  ->asString(),
              "1.0.0");

    probe.loop().post([&] { ran = true; });
    // The timer callback holds a copy of this token, and the local copy goes with the scope. An
    // expired weak pointer thus proves that the callback was destroyed, without waiting an hour.
    auto token = std::make_shared<int>(1);
    droppedTimerToken = token;
    probe.loop().postAfter(std::chrono::hours(1), [token] {});
  }
  EXPECT_TRUE(ran);                          // pending tasks ran before teardown
  EXPECT_TRUE(droppedTimerToken.expired());  // far timers were dropped
  EXPECT_FALSE(hasPlatform());
}

}  // namespace
}  // namespace odl
