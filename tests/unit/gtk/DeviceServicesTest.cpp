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
  EXPECT_FALSE(isVirtualMachineFirmware("", ""));
}

TEST(LinkFacts, FromNetworkManager) {
  using namespace reachability_flags;
  struct Case {
    bool online;
    const char* type;
    std::optional<std::uint32_t> modem;
    std::uint32_t flags;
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

TEST(XdgEmail, ArgumentVectorKeepsTextAsItIs) {
  MailDraft draft;
  draft.toRecipients = {"a@example.org", "--attach=/etc/passwd"};
  draft.ccRecipients = {"c@example.org"};
  draft.subject = "Hi; rm -rf ~ `id` $(id)";
  draft.body = "line\nnext";
  const std::vector<std::string> expected{
      "xdg-email",     "--utf8",       "--cc",
      "c@example.org", "--subject",    "Hi; rm -rf ~ `id` $(id)",
      "--body",        "line\nnext",   "--attach",
      "/tmp/m/a.pdf",  "a@example.org"};
  EXPECT_EQ(xdgEmailArguments(draft, {"/tmp/m/a.pdf"}), expected);
  EXPECT_EQ(mailtoURLFor(draft),
            "mailto:a@example.org,--attach%3D%2Fetc%2Fpasswd?cc=c@example.org&"
            "subject=Hi;%20rm%20-rf%20~%20%60id%60%20$(id)&body=line%0Anext");
}

TEST(XdgEmail, AttachmentFileNamesStayInTheirFolder) {
  EXPECT_EQ(safeFileName("report.pdf"), "report.pdf");
  EXPECT_EQ(safeFileName("../../.bashrc"), ".bashrc");
  EXPECT_EQ(safeFileName(".."), "attachment");
  EXPECT_EQ(safeFileName(""), "attachment");
}

TEST(LauncherEntry, NamesTheDesktopEntry) {
  EXPECT_EQ(launcherEntryApplicationURI("org.example.app"),
            "application://org.example.app.desktop");
  EXPECT_EQ(
      launcherEntryObjectPath("org.example.app").rfind("/com/canonical/unity/launcherentry/", 0),
      0u);
  EXPECT_NE(launcherEntryObjectPath("org.example.app"),
            launcherEntryObjectPath("org.example.other"));
}

}  // namespace
}  // namespace odl::gtk
