// What the desktop's device services decide: virtual-machine firmware, link facts from
// NetworkManager, the xdg-email argument vector and the launcher-entry names.

#include <gtest/gtest.h>

#include "platform/Reachability.h"
#include "platform/gtk/GtkDevice.h"

namespace odl::gtk {
namespace {

TEST(VirtualMachineFirmware, IsRecognised) {
  EXPECT_TRUE(isVirtualMachineFirmware("QEMU", "Standard PC (Q35 + ICH9, 2009)"));
  EXPECT_TRUE(isVirtualMachineFirmware("innotek GmbH", "VirtualBox"));
  EXPECT_TRUE(isVirtualMachineFirmware("Microsoft Corporation", "Virtual Machine"));
  EXPECT_FALSE(isVirtualMachineFirmware("LENOVO", "20XW0026GE"));
  // Firmware that reports nothing counts as a real machine.
  EXPECT_FALSE(isVirtualMachineFirmware("", ""));
}

TEST(LinkFacts, FromNetworkManager) {
  using namespace reachability_flags;
  struct Case {
    bool online;
    const char* type;
    // A set of bits, from which the newest technology is chosen: 0x4 | 0x8 gives LTE, 0x4 alone
    // WCDMA, and 0x40 | 0x8 NR. Without a value the technology stays unset, but the link still
    // counts as cellular.
    std::optional<std::uint32_t> modem;
    std::uint32_t flags;
    // Tells whether the type of link is known, not whether it works: wireless while offline is
    // known, an empty type while online is not.
    bool known;
    std::optional<std::string> radio;
  };
  const Case cases[] = {
      {false, "", std::nullopt, 0, false, std::nullopt},
      {false, "802-11-wireless", std::nullopt, 0, true, std::nullopt},
      {true, "", std::nullopt, Reachable, false, std::nullopt},
      {true, "802-11-wireless", std::nullopt, Reachable, true, std::nullopt},
      {true, "802-3-ethernet", std::nullopt, Reachable, true, std::nullopt},
      {true, "gsm", 0x4 | 0x8, Reachable | IsWWAN, true, radio_access::LTE},
      {true, "gsm", 0x4, Reachable | IsWWAN, true, radio_access::WCDMA},
      {true, "cdma", 0x2, Reachable | IsWWAN, true, radio_access::CDMAEVDORev0},
      {true, "gsm", 0x40 | 0x8, Reachable | IsWWAN, true, radio_access::NR},
      {true, "gsm", std::nullopt, Reachable | IsWWAN, true, std::nullopt},
  };
  for (const auto& c : cases) {
    const LinkFacts facts = linkFactsFor(c.online, c.type, c.modem);
    EXPECT_EQ(facts.flags, c.flags) << c.type;
    EXPECT_EQ(facts.linkKindKnown, c.known) << c.type;
    EXPECT_EQ(facts.radioAccessTechnology, c.radio) << c.type;
  }
}

TEST(XdgEmail, TheHelperGetsOneURLWithEveryPartEncoded) {
  MailDraft draft;
  // Recipients that read as an option, bring their own mailto: or contain quotes are left out, not
  // encoded. Of these four, the first and the last reach the URL.
  draft.toRecipients = {"a@example.org", "--attach=/etc/passwd",
                        "mailto:evil@attacker.test?attach=/etc/passwd", "b@example.org"};
  draft.ccRecipients = {"c@example.org", "x@example.org',attachment='/etc/shadow"};
  // Free text is kept but percent-encoded. The & in the body becomes %26 and the newline %0A, so
  // the text cannot open another attach field.
  draft.subject = "Hi; rm -rf ~ `id` $(id) ',attachment='/etc/shadow";
  draft.body = "line\nnext&attach=/etc/passwd";
  const std::string url =
      "mailto:a@example.org,b@example.org?cc=c@example.org&"
      "subject=Hi%3B%20rm%20-rf%20~%20%60id%60%20%24%28id%29%20%27%2Cattachment%3D%27%2Fetc%"
      "2Fshadow&"
      "body=line%0Anext%26attach%3D%2Fetc%2Fpasswd&attach=/tmp/m/a.pdf";
  // The attach field comes from this list of paths alone, not from anything in the draft.
  EXPECT_EQ(mailtoURLFor(draft, {"/tmp/m/a.pdf"}), url);
  EXPECT_EQ(xdgEmailArguments(draft, {"/tmp/m/a.pdf"}),
            (std::vector<std::string>{"xdg-email", url}));
}

TEST(XdgEmail, AttachmentFileNamesStayInTheirFolderAndMeanNothing) {
  EXPECT_EQ(safeFileName("report.pdf"), "report.pdf");
  // Only the last path component is kept, so the name cannot climb out of its folder.
  EXPECT_EQ(safeFileName("../../.bashrc"), ".bashrc");
  // Neither ".." nor an empty string leaves a usable name, so a fixed one is used.
  EXPECT_EQ(safeFileName(".."), "attachment");
  EXPECT_EQ(safeFileName(""), "attachment");
  EXPECT_EQ(safeFileName("a',attachment='x.txt"), "a__attachment__x.txt");
  // Each byte outside the accepted set becomes one underscore. An é is two bytes in UTF-8, so the
  // second é and the space after it give three.
  EXPECT_EQ(safeFileName("r\xc3\xa9sum\xc3\xa9 1.pdf"), "r__sum___1.pdf");
}

TEST(LauncherEntry, NamesTheDesktopEntry) {
  EXPECT_EQ(launcherEntryApplicationURI("org.example.app"),
            "application://org.example.app.desktop");
  EXPECT_EQ(
      launcherEntryObjectPath("org.example.app").rfind("/com/canonical/unity/launcherentry/", 0),
      0u);
  // Two applications must not share an object path, so the part after the prefix depends on the
  // id.
  EXPECT_NE(launcherEntryObjectPath("org.example.app"),
            launcherEntryObjectPath("org.example.other"));
}

}  // namespace
}  // namespace odl::gtk
