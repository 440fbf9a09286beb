// The small launchers: vibration, telephone calls, application availability, the store
// page, file picking, opening files and URLs.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "base/Log.h"
#include "platform/AppFolders.h"
#include "platform/URL.h"
#include "platform/sim/SimDevice.h"
#include "plugins/device/AppAvailability.h"
#include "plugins/device/CFCallNumber.h"
#include "plugins/device/FileOpener2.h"
#include "plugins/device/FilePicker.h"
#include "plugins/device/Launcher.h"
#include "plugins/device/ODLMarket.h"
#include "plugins/device/ODLVibration.h"
#include "support/PluginTestSupport.h"

namespace odl::test {
namespace {

// Drives the small launcher plugins with page-style arguments and compares their answers with what
// reached the simulated system. The template installs the simulated services and creates the
// plugin, and each plugin's fixture only adds its class name. Tests set up what the system can do,
// run an action, then check both the answer and the recorded URLs, sounds, pickers or
// presentations, because a refused request must leave no trace there. The later tests use one
// shared set of runnable files to check that neither Launcher nor FileOpener2 hands them on.
template <class P>
class LauncherTest : public PluginTest<P> {
 protected:
  explicit LauncherTest(const char* className) : PluginTest<P>(className) {
    // The base class depends on P, so its members are reached through this->; a bare sim() would
    // not be looked up there.
    services = installSimDeviceServices(this->sim());
    this->createPlugin();
  }
  SimApplication& application() { return this->sim().simApplication(); }
  SimDeviceServices services;
};

// A missing message and one that is not a string both give "", so a comparison with an expected
// text fails without reading a wrong type.
std::string messageText(const ODLPluginResult& result) {
  return result.message() && result.message()->isString() ? result.message()->asString() : "";
}

class VibrationTest : public LauncherTest<ODLVibration> {
 protected:
  VibrationTest() : LauncherTest("ODLVibration") {}
};

TEST_F(VibrationTest, PlaysTheVibrationSoundAndAnswersNothing) {
  // run returns the answers given during the call, and an empty list means that the page hears
  // nothing back. The 1000 passed in leaves no mark on what is played.
  EXPECT_TRUE(run("vibrate", {1000}).empty());
  EXPECT_EQ(services.sound->played(), std::vector<unsigned>{0xFFF});
}

class CallNumberTest : public LauncherTest<CFCallNumber> {
 protected:
  CallNumberTest() : LauncherTest("CFCallNumber") {}
};

// A number that already starts with "tel:" is not prefixed again and keeps its plus sign.
// Otherwise characters that do not belong in a URL are percent-encoded: a space becomes %20, a bar
// %7C and a backtick %60. Empty text gives no URL at all.
TEST(TelephoneURL, IsEscapedAndPrefixedOnce) {
  EXPECT_EQ(CFCallNumber::telephoneURLFor("tel:+4930123"), "tel:+4930123");
  EXPECT_EQ(CFCallNumber::telephoneURLFor("030 123 45"), "tel:030%20123%2045");
  EXPECT_EQ(CFCallNumber::telephoneURLFor("1|`id`"), "tel:1%7C%60id%60");
  EXPECT_EQ(CFCallNumber::telephoneURLFor(""), std::nullopt);
}

TEST_F(CallNumberTest, OpensTheTelephoneURL) {
  EXPECT_EQ(runOne("callNumber", {"030 123"}).status(), ODLCommandStatus_OK);
  EXPECT_EQ(application().openedURLs(), std::vector<std::string>{"tel:030%20123"});
}

TEST_F(CallNumberTest, ErrorAnswers) {
  application().setOpenURLResult(false);
  EXPECT_EQ(messageText(runOne("callNumber", {"123"})), "CouldNotCallPhoneNumber");
  // A number passed as 42 and not as text is turned down before any URL is opened, though the page
  // sees the same message as for a failed call.
  EXPECT_EQ(messageText(runOne("callNumber", {42})), "CouldNotCallPhoneNumber");
  // With the scheme unavailable the plugin stops before opening, so the same "123" now gives a
  // different message and adds nothing to the opened URLs.
  application().setCanOpenScheme("tel", false);
  const auto result = runOne("callNumber", {"123"});
  EXPECT_EQ(result.status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(messageText(result), "NoFeatureCallSupported");
  EXPECT_EQ(runOne("isCallSupported").message(), Value(false));
  EXPECT_EQ(application().openedURLs().size(), 1u);  // only the first call got as far
}

class AvailabilityTest : public LauncherTest<AppAvailability> {
 protected:
  AvailabilityTest() : LauncherTest("AppAvailability") {}
};

TEST_F(AvailabilityTest, AnswersWhetherASchemeHasAnApplication) {
  application().setCanOpenScheme("twitter", false);
  const auto yes = runOne("checkAvailability", {"mailto://"});
  EXPECT_EQ(yes.status(), ODLCommandStatus_OK);
  EXPECT_EQ(yes.message(), Value(true));
  // An unknown scheme, a number and null are treated alike: an error status that carries false, so
  // the page can use either the status or the value.
  for (const Value& argument : {Value("twitter://"), Value(7), Value()}) {
    const auto no = runOne("checkAvailability", {argument});
    EXPECT_EQ(no.status(), ODLCommandStatus_ERROR);
    EXPECT_EQ(no.message(), Value(false));
  }
}

class MarketTest : public LauncherTest<ODLMarket> {
 protected:
  MarketTest() : LauncherTest("ODLMarket") {}
};

TEST_F(MarketTest, OpensTheStorePage) {
  EXPECT_EQ(runOne("open", {"id284882215"}).status(), ODLCommandStatus_OK);
  EXPECT_EQ(runOne("open", {284882215}).status(), ODLCommandStatus_OK);
  // The slashes are encoded as %2F, so the whole identifier stays one path segment and its ".."
  // cannot climb out of /app/.
  EXPECT_EQ(runOne("open", {"a/../b c"}).status(), ODLCommandStatus_OK);
  EXPECT_EQ(application().openedURLs(),
            (std::vector<std::string>{"itms-apps://apps.apple.com/app/id284882215",
                                      "itms-apps://apps.apple.com/app/284882215",
                                      "itms-apps://apps.apple.com/app/a%2F..%2Fb%20c"}));
}

TEST_F(MarketTest, StorePageThatDoesNotOpenIsAnError) {
  application().setOpenURLResult(false);
  const auto result = runOne("open", {"id284882215"});
  EXPECT_EQ(result.status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(messageText(result), "The store page could not be opened");
}

TEST_F(MarketTest, MissingIdentifierIsAnError) {
  // A boolean is refused even though a plain number is accepted as an identifier, and the three
  // wrong kinds share one message.
  for (const Value& argument : {Value(), Value(true), Value(Array{})}) {
    const auto result = runOne("open", {argument});
    EXPECT_EQ(result.status(), ODLCommandStatus_ERROR);
    EXPECT_EQ(messageText(result), "Invalid application id: null was found");
  }
  EXPECT_TRUE(application().openedURLs().empty());
}

class FilePickerTest : public LauncherTest<FilePicker> {
 protected:
  FilePickerTest() : LauncherTest("FilePicker") {}
};

TEST(DocumentTypes, FromTheArgument) {
  using Types = std::optional<std::vector<std::string>>;
  // No argument means any data, and a single string becomes a list of one.
  EXPECT_EQ(FilePicker::documentTypesFrom(Value()), Types({"public.data"}));
  EXPECT_EQ(FilePicker::documentTypesFrom("com.adobe.pdf"), Types({"com.adobe.pdf"}));
  EXPECT_EQ(FilePicker::documentTypesFrom(Array{"public.image", "com.adobe.pdf"}),
            Types({"public.image", "com.adobe.pdf"}));
  EXPECT_EQ(FilePicker::documentTypesFrom(3), std::nullopt);
  // One entry that is not a string spoils the whole list; the good entries are not used on their
  // own.
  EXPECT_EQ(FilePicker::documentTypesFrom(Array{"public.image", 3}), std::nullopt);
}

TEST_F(FilePickerTest, AnswersThePickedPathOrCanceled) {
  // Nothing is answered while the picker is open. The answer goes to the callback of this command
  // later, once the user has picked or canceled.
  EXPECT_TRUE(run("pickFile", {Array{"public.image", "com.adobe.pdf"}}).empty());
  ASSERT_EQ(services.picker->presented().size(), 1u);
  EXPECT_EQ(services.picker->presented()[0],
            (std::vector<std::string>{"public.image", "com.adobe.pdf"}));
  ASSERT_TRUE(services.picker->pick("/home/user/report.pdf"));
  auto answers = recorder->takeAnswers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].callbackId, "Plugin1");
  EXPECT_EQ(answers[0].result->message(), Value("/home/user/report.pdf"));
  // A pick is answered once, so the callback is released with it.
  EXPECT_FALSE(answers[0].result->keepCallback());

  // A second pick works after the first has ended, and canceling it is reported as an error so
  // that the page is not left waiting.
  run("pickFile", {});
  ASSERT_TRUE(services.picker->cancel());
  answers = recorder->takeAnswers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].result->status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(messageText(*answers[0].result), "canceled");
}

TEST_F(FilePickerTest, WrongTypesOrNoPickerAnswerAtOnce) {
  // The types are checked before the picker is shown, so the count at the end stays 0.
  EXPECT_EQ(messageText(runOne("pickFile", {5})), "not supported");
  EXPECT_EQ(runOne("isAvailable").message(), Value(true));
  // Taking the service away after the plugin was created still has an effect, which shows that the
  // plugin looks it up at the time of the call.
  sim().provide<DocumentPicker>(nullptr);
  EXPECT_EQ(messageText(runOne("pickFile", {})), "your device can't show the file picker");
  EXPECT_EQ(runOne("isAvailable").message(), Value(false));
  EXPECT_EQ(services.picker->presented().size(), 0u);
}

class FileOpenerTest : public LauncherTest<FileOpener2> {
 protected:
  FileOpenerTest() : LauncherTest("FileOpener2") {}
  // The answer FileOpener2 gives on failure; the status inside it is the text "9", not a number.
  Dictionary error(const std::string& message) {
    return Dictionary{{"status", "9"}, {"message", message}};
  }
  // Built after the base class, so it catches what the actions log and not what was logged while
  // the plugin was created.
  LogCapture logs;
};

TEST_F(FileOpenerTest, PlainAndEncodedPaths) {
  // The space in the name is what makes the plain path differ from its URL, where it becomes %20.
  const auto file = sim().directories().documents() / "my report.pdf";
  // The temporary stream closes at the end of the statement, so the contents are on disk before
  // the file is opened.
  std::ofstream(file) << "%PDF";
  EXPECT_EQ(runOne("open", {file.string(), "application/pdf"}).message(), Value(""));
  EXPECT_TRUE(logs.contains("Path parameter not encoded. Building file URL encoding it..."));
  const std::string encoded = URL::fileURLWithPath(file.string()).absoluteString();
  EXPECT_NE(encoded.find("%20"), std::string::npos);
  // An empty MIME type leaves the choice of type to the file name, and the false asks for no
  // preview; the first call left that argument out and got one.
  EXPECT_EQ(runOne("open", {encoded, "", false}).message(), Value(""));
  EXPECT_TRUE(
      logs.contains("Path parameter already encoded. Building file URL without encoding it..."));
  EXPECT_TRUE(logs.contains("looking for file at " + encoded));

  const auto& shown = services.interaction->presentations();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_TRUE(shown[0].preview);
  EXPECT_EQ(shown[0].uti, "com.adobe.pdf");
  EXPECT_FALSE(shown[1].preview);
  // The path is kept in decoded form even though the last call passed a URL.
  EXPECT_EQ(plugin->localFile(), file.string());
}

TEST_F(FileOpenerTest, MissingForeignOrUnpresentableFiles) {
  EXPECT_EQ(runOne("open", {(sim().directories().documents() / "gone.txt").string(), ""}).message(),
            Value(error("File does not exist")));
  // A path outside the app's folders gets the same text as a missing file, so the page cannot tell
  // the two apart.
  EXPECT_EQ(runOne("open", {"/etc/hostname", ""}).message(), Value(error("File does not exist")));
  EXPECT_EQ(runOne("open", {7}).message(), Value(error("File does not exist")));
  const auto file = writeAppFile("www/a.txt", "a");
  services.interaction->setCanPresent(false);
  EXPECT_EQ(runOne("open", {file.string(), "text/plain"}).message(),
            Value(error("Could not handle UTI")));
  // The attempt is recorded although it was refused, and it is the sole one: the three calls above
  // ended before anything was presented.
  EXPECT_EQ(services.interaction->presentations().size(), 1u);
}

TEST_F(FileOpenerTest, AFileTheUserPickedMayBeOpened) {
  TempDir elsewhere;
  const auto file = elsewhere.write("picked.txt", "x");
  // The same call is made twice with just the grant in between, so the grant alone turns the error
  // into OK.
  EXPECT_EQ(runOne("open", {file.string(), ""}).status(), ODLCommandStatus_ERROR);
  grantUserChosenFile(file);
  EXPECT_EQ(runOne("open", {file.string(), ""}).status(), ODLCommandStatus_OK);
}

TEST(UniformTypeIdentifier, FromMimeTypeOrExtension) {
  // A known MIME type wins over the extension, here .bin. Without one the extension decides, and
  // with neither the general public.data is used.
  EXPECT_EQ(FileOpener2::uniformTypeIdentifier("/a/b.bin", "application/pdf"), "com.adobe.pdf");
  EXPECT_EQ(FileOpener2::uniformTypeIdentifier("/a/b.png", ""), "public.png");
  EXPECT_EQ(FileOpener2::uniformTypeIdentifier("/a/b", ""), "public.data");
}

class LauncherPluginTest : public LauncherTest<Launcher> {
 protected:
  LauncherPluginTest() : LauncherTest("Launcher") {}
};

TEST_F(LauncherPluginTest, CanLaunchAndLaunch) {
  application().setCanOpenScheme("tel", false);
  struct Case {
    Array arguments;
    const char* error;  // nullptr: OK
  };
  const std::string ownFile =
      URL::fileURLWithPath(writeAppFile("www/x.txt", "x").string()).absoluteString();
  // The refusals fall into two groups. A URI that is present but cannot be opened, such as a
  // foreign file or text that is not a URL, gets the "No app" message; a wrong key, a value that
  // is not text or an argument that is not a dictionary counts as a missing option.
  const Case cases[] = {
      {{Dictionary{{"uri", "https://example.org/"}}}, nullptr},
      {{Dictionary{{"uri", ownFile}}}, nullptr},
      {{Dictionary{{"uri", "tel:123"}}}, "No app installed that can handle that uri."},
      {{Dictionary{{"uri", "file:///etc/passwd"}}}, "No app installed that can handle that uri."},
      {{Dictionary{{"uri", "not a url"}}}, "No app installed that can handle that uri."},
      {{Dictionary{{"url", "https://example.org/"}}}, "Missing option: 'uri' required."},
      {{Dictionary{{"uri", 5}}}, "Missing option: 'uri' required."},
      {{"https://example.org/"}, "Missing option: 'uri' required."},
  };
  for (const auto& c : cases) {
    // canLaunch has to agree with launch in each case, or a page would be promised something that
    // then fails.
    for (const char* action : {"canLaunch", "launch"}) {
      const auto result = runOne(action, c.arguments);
      EXPECT_EQ(result.status(), c.error ? ODLCommandStatus_ERROR : ODLCommandStatus_OK) << action;
      if (c.error) {
        EXPECT_EQ(messageText(result), c.error);
      }
    }
  }
  // Two cases succeed under both actions, yet two URLs are recorded and not four, because
  // canLaunch opens nothing.
  EXPECT_EQ(application().openedURLs(),
            (std::vector<std::string>{"https://example.org/", ownFile}));
}

// Files a page can write into its own folders that a desktop would run rather than show:
// each is refused by every opener, whatever its name or mode says.
std::vector<std::filesystem::path> writeRunnableFiles(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  // The entries differ in what gives them away: the extension in any letter case, the first bytes
  // or lines under a harmless name, or the mode alone. The literal before ELF is split because E
  // is a hex digit and would otherwise be read as part of the \x7f escape. Contents are written as
  // C strings, so a new entry must not contain a zero byte.
  const std::pair<const char*, const char*> files[] = {
      {"evil.desktop", "[Desktop Entry]\nType=Application\nExec=sh -c id\n"},
      {"EVIL.DESKTOP", "[Desktop Entry]\nExec=id\n"},
      {"entry.txt", "# looks like text\n[Desktop Entry]\nExec=id\n"},
      {"evil.sh", "id\n"},
      {"script.txt", "#!/bin/sh\nid\n"},
      {"program.dat",
       "\x7f"
       "ELF\x02\x01\x01"},
      {"setup.exe", "MZ\x90"},
      {"tool.py", "import os\n"},
      {"run-me", "echo hi\n"},
  };
  std::vector<fs::path> paths;
  for (const auto& [name, contents] : files) {
    const fs::path path = folder / name;
    std::ofstream(path, std::ios::binary) << contents;
    paths.push_back(path);
  }
  // This file has no extension and plain contents, so the execute bit is its one sign. The bit is
  // added to the existing mode, after the file has been written.
  fs::permissions(folder / "run-me", fs::perms::owner_exec, fs::perm_options::add);
  return paths;
}

TEST_F(LauncherPluginTest, NeverLaunchesAProgramAScriptOrADesktopEntry) {
  const auto documents = sim().directories().documents();
  std::filesystem::create_directories(documents);
  for (const auto& file : writeRunnableFiles(documents)) {
    const std::string url = URL::fileURLWithPath(file.string()).absoluteString();
    for (const char* action : {"canLaunch", "launch"}) {
      const auto result = runOne(action, {Dictionary{{"uri", url}}});
      EXPECT_EQ(result.status(), ODLCommandStatus_ERROR) << action << " " << file;
      // The page gets the same text as for a scheme without an application.
      EXPECT_EQ(messageText(result), "No app installed that can handle that uri.") << file;
    }
  }
  EXPECT_TRUE(application().openedURLs().empty());
  // A document beside them still opens, and so does the folder that holds them.
  const auto note = documents / "note.txt";
  std::ofstream(note) << "hello";
  // Folders normally carry the execute bit as well, so the mode that rules out run-me must not
  // rule out a folder.
  for (const auto& path : {note, documents}) {
    const std::string url = URL::fileURLWithPath(path.string()).absoluteString();
    EXPECT_EQ(runOne("launch", {Dictionary{{"uri", url}}}).status(), ODLCommandStatus_OK) << path;
  }
}

TEST_F(FileOpenerTest, NeverOpensAProgramAScriptOrADesktopEntry) {
  const auto documents = sim().directories().documents();
  std::filesystem::create_directories(documents);
  for (const auto& file : writeRunnableFiles(documents)) {
    // Both spellings must be refused, and the claimed text/plain type must not help.
    for (const std::string& form :
         {file.string(), URL::fileURLWithPath(file.string()).absoluteString()}) {
      EXPECT_EQ(runOne("open", {form, "text/plain"}).message(),
                Value(error("Could not handle UTI")))
          << form;
    }
  }
  EXPECT_TRUE(services.interaction->presentations().empty());
  // The answer is the same as for a type that cannot be shown, so the log is where the real reason
  // can be found.
  EXPECT_TRUE(
      logs.contains("FileOpener2: refusing to open a program, a script or a desktop entry: " +
                    (documents / "evil.desktop").string()));
}

}  // namespace
}  // namespace odl::test
