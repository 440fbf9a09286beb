/*
 * Checks the text and file helpers that tie an application to a Linux desktop: language tags,
 * application ids, D-Bus service files, desktop entries and the mimeapps.list associations. The
 * application id links most of them. A data root adds a suffix that begins with ".d", and the
 * clean-up helpers rely on that form to tell an application's own entries from those of others.
 * Tests that write files do so in a temporary directory, so the desktop of whoever runs them stays
 * as it is.
 */
#include <gtest/gtest.h>

#include "base/Json.h"
#include "platform/gtk/DesktopApplication.h"
#include "platform/gtk/DesktopEntry.h"
#include "platform/gtk/GtkURLSchemeTask.h"
#include "support/TestSupport.h"

namespace odl::gtk {
namespace {

TEST(DesktopHelpersTest, LocaleNamesBecomeLanguageTags) {
  // The encoding is cut off, the underscore becomes a hyphen and repeats collapse: de_CH.UTF-8 and
  // de_CH give one de-CH, de.UTF-8 and de give one de. C names no language and adds nothing.
  EXPECT_EQ(languageTagsFromLocaleNames({"de_CH.UTF-8", "de_CH", "de.UTF-8", "de", "C"}),
            (std::vector<std::string>{"de-CH", "de"}));
  // The modifier after @ is dropped, so the script it names does not reach the tag.
  EXPECT_EQ(languageTagsFromLocaleNames({"sr_RS@latin", "POSIX"}),
            (std::vector<std::string>{"sr-RS"}));
  // With no real language left the list would be empty, so en-US stands in.
  EXPECT_EQ(languageTagsFromLocaleNames({"C"}), (std::vector<std::string>{"en-US"}));
  EXPECT_EQ(languageTagsFromLocaleNames({"C.UTF-8", "C"}), (std::vector<std::string>{"en-US"}));
}

TEST(DesktopHelpersTest, ApplicationIdsAreValidBusNamesKeptApartByDataRoot) {
  EXPECT_EQ(applicationIdFor("org.example.hello", ""), "org.example.hello");
  // An element of a bus name may not start with a digit or contain a space, hence "2go app"
  // becomes "_2go_app".
  EXPECT_EQ(applicationIdFor("com.acme.2go app", ""), "com.acme._2go_app");
  // A bus name needs at least one dot, so a single word gets a prefix. A name with no usable
  // element, such as "..", falls back to "app" behind the same prefix.
  EXPECT_EQ(applicationIdFor("hello", ""), "org.ondrel.hello");
  EXPECT_EQ(applicationIdFor("..", ""), "org.ondrel.app");
  const auto first = applicationIdFor("org.example.hello", "/tmp/one");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(first.rfind("org.example.hello.d", 0), 0u);
  // The suffix has to be repeatable: the same root gives the same id on every call, and a
  // different root gives a different one.
  EXPECT_EQ(first, applicationIdFor("org.example.hello", "/tmp/one"));
  EXPECT_NE(first, applicationIdFor("org.example.hello", "/tmp/two"));
  EXPECT_TRUE(g_application_id_is_valid(first.c_str()));
  EXPECT_TRUE(g_application_id_is_valid(applicationIdFor("com.acme.2go app", "").c_str()));
}

TEST(DesktopHelpersTest, DeclaredSchemesSkipTheWebViewsOwnAndMalformedOnes) {
  const auto info = parseJson(R"({"CFBundleURLTypes": [
      {"CFBundleURLName": "a", "CFBundleURLSchemes": ["MyApp", "https", "my app", "myapp"]},
      {"CFBundleURLSchemes": ["com.googleusercontent.apps.123-abc", 7]},
      {"CFBundleURLName": "no schemes"}]})");
  ASSERT_TRUE(info);
  // Schemes are lowercased before repeats are removed, so MyApp and myapp count once. https
  // belongs to the web view, "my app" contains a space and 7 is not a string, so all three are
  // skipped without losing their neighbours.
  EXPECT_EQ(declaredURLSchemes(info->asDictionary()),
            (std::vector<std::string>{"myapp", "com.googleusercontent.apps.123-abc"}));
  EXPECT_TRUE(declaredURLSchemes(Dictionary{}).empty());
}

TEST(DesktopHelpersTest, ExecArgumentsAreQuotedWhenTheyMustBe) {
  EXPECT_EQ(quoteExecArgument("/usr/bin/ondrel"), "/usr/bin/ondrel");
  EXPECT_EQ(quoteExecArgument("/home/me/My Apps/hello"), "\"/home/me/My Apps/hello\"");
  // A percent sign starts a field code such as %u in an Exec line, so a literal one is doubled.
  // That alone does not call for quotes.
  EXPECT_EQ(quoteExecArgument("100%"), "100%%");
  // Inside the quotes a backslash goes before each double quote, dollar sign, backquote and
  // backslash.
  EXPECT_EQ(quoteExecArgument("a\"b$c`d\\e"), "\"a\\\"b\\$c\\`d\\\\e\"");
  // Without the quotes an empty argument would vanish from the command line.
  EXPECT_EQ(quoteExecArgument(""), "\"\"");
}

// The bus splits Exec as a shell would: every argument comes back whole.
TEST(DesktopHelpersTest, BusServiceStartsTheApplicationWithItsArguments) {
  // The last argument mixes spaces, both kinds of quote and a dollar sign, each of which a shell
  // treats specially.
  const std::vector<std::string> command{"/opt/ondrel", "run", "/apps/it's my \"app\" $HOME"};
  const std::string text = dbusServiceText("org.example.hello", command);
  ASSERT_EQ(text.rfind("[D-BUS Service]\nName=org.example.hello\nExec=", 0), 0u) << text;
  // The value starts 5 characters after "Exec=" begins. The 6 taken off the length is those 5 plus
  // the final newline, which works because Exec is the last line.
  const std::string exec =
      text.substr(text.find("Exec=") + 5, text.size() - text.find("Exec=") - 6);
  gchar** argv = nullptr;
  ASSERT_TRUE(g_shell_parse_argv(exec.c_str(), nullptr, &argv, nullptr));
  // The strings are copied here, before g_strfreev releases the array.
  std::vector<std::string> parsed(argv, argv + g_strv_length(argv));
  g_strfreev(argv);
  EXPECT_EQ(parsed, command);
}

TEST(DesktopHelpersTest, DesktopEntryIsWrittenOnceAndRewrittenWhenItChanges) {
  test::TempDir dir;
  // In order: id, name, command, URL schemes, data root. An empty root writes no X-Ondrel-DataRoot
  // line.
  DesktopEntry entry{"org.example.hello",
                     "Hello",
                     {"/opt/ondrel", "run", "/apps/my hello", "--open-url"},
                     {"hello", "hello-auth"},
                     ""};
  // Just the argument with a space is quoted. The desktop puts the URL in place of %u, which
  // therefore stays outside quotes, and each scheme becomes one x-scheme-handler type.
  EXPECT_EQ(entry.text(),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Hello\n"
            "Exec=/opt/ondrel run \"/apps/my hello\" --open-url %u\n"
            "MimeType=x-scheme-handler/hello;x-scheme-handler/hello-auth;\n"
            "NoDisplay=true\n"
            "Terminal=false\n");
  const auto applications = dir.path() / "share" / "applications";
  EXPECT_TRUE(installDesktopEntry(entry, applications).has_value());
  const auto file = applications / "org.example.hello.desktop";
  EXPECT_EQ(test::readFile(file), entry.text());
  const auto written = std::filesystem::last_write_time(file);
  EXPECT_TRUE(installDesktopEntry(entry, applications).has_value());
  // An unchanged write time shows that installing the same text again left the file alone.
  EXPECT_EQ(std::filesystem::last_write_time(file), written);
  entry.name = "Hello again";
  EXPECT_TRUE(installDesktopEntry(entry, applications).has_value());
  EXPECT_NE(test::readFile(file).find("Name=Hello again\n"), std::string::npos);
}

TEST(DesktopHelpersTest, EntriesWhoseDataRootIsGoneAreRemoved) {
  test::TempDir dir;
  const auto applications = dir.path() / "applications";
  const auto liveRoot = dir.path() / "live";
  std::filesystem::create_directories(liveRoot);
  // Installs an entry that records the given root and returns the path where its file is expected.
  auto entryFor = [&](const std::string& id, const std::filesystem::path& root) {
    DesktopEntry entry{
        id, "Hello", {"/opt/ondrel", "run", "/apps/hello"}, {"hello"}, root.string()};
    EXPECT_TRUE(installDesktopEntry(entry, applications).has_value());
    return applications / (id + ".desktop");
  };
  const auto live = entryFor("org.example.hello.d0000000000000001", liveRoot);
  const auto gone = entryFor("org.example.hello.d0000000000000002", dir.path() / "gone");
  const auto plain = entryFor("org.example.hello", "");
  const auto other = entryFor("org.example.other.d0000000000000003", dir.path() / "gone");
  const auto nested = entryFor("org.example.hello.d1.extra", dir.path() / "gone");
  EXPECT_NE(test::readFile(gone).find("X-Ondrel-DataRoot=" + (dir.path() / "gone").string()),
            std::string::npos);

  // An entry goes when its id is this application's plus a data root suffix and the root it
  // records no longer exists. Of the five, that holds for gone alone: the folder of live exists
  // and plain records no root.
  EXPECT_EQ(removeStaleEntries("org.example.hello", applications), 1u);
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_FALSE(std::filesystem::exists(gone));
  EXPECT_TRUE(std::filesystem::exists(plain));
  EXPECT_TRUE(std::filesystem::exists(other));   // another application's
  EXPECT_TRUE(std::filesystem::exists(nested));  // not an id this application makes
  // A missing applications folder counts as nothing to remove.
  EXPECT_EQ(removeStaleEntries("org.example.hello", dir.path() / "missing"), 0u);
}

TEST(DesktopHelpersTest, DefaultHandlersReplaceTheApplicationsEarlierEntriesOnly) {
  test::TempDir dir;
  const auto file = dir.write("config/mimeapps.list",
                              "# mine\n"
                              "[Default Applications]\n"
                              "text/html=firefox.desktop\n"
                              "x-scheme-handler/hello=org.example.hello.d0000000000000001.desktop\n"
                              "[Added Associations]\n"
                              "x-scheme-handler/hello=org.example.hello.d0000000000000001.desktop;"
                              "other.desktop;\n"
                              "x-scheme-handler/hello-auth=org.example.hello.desktop;\n");
  // The new entry becomes the default for both schemes, although hello-auth had no default line
  // before. Under Added Associations the application's earlier ids, plain or suffixed, are taken
  // out of the lists, so hello keeps other.desktop.
  EXPECT_TRUE(setDefaultHandlers(file, "org.example.hello.d0000000000000002.desktop",
                                 {"x-scheme-handler/hello", "x-scheme-handler/hello-auth"},
                                 "org.example.hello")
                  .has_value());
  const std::string text = test::readFile(file);
  // The file belongs to the user, so comments and unrelated types have to survive the rewrite.
  EXPECT_NE(text.find("# mine"), std::string::npos);
  EXPECT_NE(text.find("text/html=firefox.desktop"), std::string::npos);
  EXPECT_NE(text.find("x-scheme-handler/hello=org.example.hello.d0000000000000002.desktop\n"),
            std::string::npos);
  EXPECT_NE(text.find("x-scheme-handler/hello-auth=org.example.hello.d0000000000000002.desktop\n"),
            std::string::npos);
  EXPECT_NE(text.find("x-scheme-handler/hello=other.desktop;\n"), std::string::npos);
  EXPECT_EQ(text.find("d0000000000000001"), std::string::npos);
  EXPECT_EQ(text.find("x-scheme-handler/hello-auth=org.example.hello.desktop"), std::string::npos);

  // A missing file is created.
  const auto fresh = dir.path() / "new" / "mimeapps.list";
  // The folder "new" does not exist either, so the call has to create the parent as well.
  EXPECT_TRUE(setDefaultHandlers(fresh, "a.b.desktop", {"x-scheme-handler/ab"}, "a.b").has_value());
  EXPECT_NE(test::readFile(fresh).find("x-scheme-handler/ab=a.b.desktop"), std::string::npos);
}

TEST(DesktopHelpersTest, EntryNamesTheWindowClassAndCategories) {
  DesktopEntry entry{"org.example.hello", "Hello", {"/opt/ondrel", "run", "/apps/hello"}, {}, ""};
  entry.listed = true;
  // Desktops match a window to its launcher through StartupWMClass, so this must equal the class
  // the windows really carry.
  entry.windowClass = windowClassFor("org.example.hello");
  entry.categories = "Office;";
  const std::string text = entry.text();
  // The leading newline ties the match to the start of a line.
  EXPECT_NE(text.find("\nStartupWMClass=org.example.hello\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nCategories=Office;\n"), std::string::npos) << text;
  // Every run's windows have the class of the plain application id, whatever the data root.
  EXPECT_EQ(windowClassFor("org.example.hello"), applicationIdFor("org.example.hello", ""));
  EXPECT_EQ(windowClassFor("hello"), "org.ondrel.hello");
}

TEST(DesktopHelpersTest, CategoriesComeFromTheApplicationCategoryType) {
  // An unknown category, a type without the public.app-category prefix and an empty type all end
  // in Utility, as does a missing key below.
  const std::pair<const char*, const char*> cases[] = {
      {"public.app-category.productivity", "Office;"},
      {"public.app-category.developer-tools", "Development;"},
      {"public.app-category.puzzle-games", "Game;"},
      {"public.app-category.photography", "Graphics;Photography;"},
      {"public.app-category.unheard-of", "Utility;"},
      {"productivity", "Utility;"},
      {"", "Utility;"},
  };
  for (const auto& [type, categories] : cases) {
    Dictionary info;
    info.set("LSApplicationCategoryType", Value(std::string(type)));
    EXPECT_EQ(desktopCategoriesFor(info), categories) << type;
  }
  EXPECT_EQ(desktopCategoriesFor(Dictionary{}), "Utility;");
}

TEST(DesktopHelpersTest, EntriesPerDataFolderAreRemovedAndTheApplicationsOwnKept) {
  test::TempDir dir;
  const auto applications = dir.path() / "applications";
  for (const char* id :
       {"org.example.hello", "org.example.hello.d0000000000000001",
        "org.example.hello.d0000000000000002", "org.example.other.d0000000000000003"}) {
    DesktopEntry entry{id, "Hello", {"/opt/ondrel", "run", "/apps/hello"}, {"hello"}, ""};
    ASSERT_TRUE(installDesktopEntry(entry, applications).has_value());
  }
  // Unlike removeStaleEntries, this does not ask whether the data root still exists: these entries
  // record none, yet both suffixed ones go.
  EXPECT_EQ(removeDataFolderEntries("org.example.hello", applications), 2u);
  EXPECT_TRUE(std::filesystem::exists(applications / "org.example.hello.desktop"));
  EXPECT_TRUE(
      std::filesystem::exists(applications / "org.example.other.d0000000000000003.desktop"));
  EXPECT_FALSE(
      std::filesystem::exists(applications / "org.example.hello.d0000000000000001.desktop"));
  EXPECT_EQ(removeDataFolderEntries("org.example.hello", dir.path() / "missing"), 0u);
}

TEST(DesktopHelpersTest, RemovingAssociationsKeepsOtherApplications) {
  test::TempDir dir;
  const auto file = dir.write("config/mimeapps.list",
                              "# mine\n"
                              "[Default Applications]\n"
                              "text/html=firefox.desktop\n"
                              "x-scheme-handler/hello=org.example.hello.desktop\n"
                              "[Added Associations]\n"
                              "x-scheme-handler/hello=org.example.hello.d0000000000000001.desktop;"
                              "other.desktop;\n"
                              "x-scheme-handler/hello-auth=org.example.hello.desktop;\n");
  // Both sections are cleaned of the plain and the suffixed id, and no new default takes their
  // place.
  EXPECT_TRUE(removeHandlerAssociations(file, "org.example.hello").has_value());
  const std::string text = test::readFile(file);
  EXPECT_EQ(text.find("org.example.hello"), std::string::npos) << text;
  EXPECT_NE(text.find("# mine"), std::string::npos);
  EXPECT_NE(text.find("text/html=firefox.desktop"), std::string::npos);
  EXPECT_NE(text.find("x-scheme-handler/hello=other.desktop;"), std::string::npos) << text;
  // No associations file: nothing to do.
  EXPECT_TRUE(removeHandlerAssociations(dir.path() / "none" / "mimeapps.list", "a.b").has_value());
}

TEST(DesktopHelpersTest, ContentTypeGivesItsMimeType) {
  // Parameters after the semicolon are cut off, and surrounding spaces are trimmed.
  EXPECT_EQ(mimeTypeOfContentType("text/html; charset=utf-8"), "text/html");
  EXPECT_EQ(mimeTypeOfContentType("  image/png "), "image/png");
  EXPECT_EQ(mimeTypeOfContentType(""), "");
}

}  // namespace
}  // namespace odl::gtk
