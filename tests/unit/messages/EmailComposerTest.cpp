// The e-mail composer: availability, drafts for the composer, hand-over URLs and the
// attachment forms.

#include <gtest/gtest.h>

#include <fstream>

#include "base/Base64.h"
#include "base/Log.h"
#include "platform/sim/SimDevice.h"
#include "plugins/messages/APPEmailComposer.h"
#include "plugins/messages/APPEmailComposerImpl.h"
#include "support/PluginTestSupport.h"

namespace odl::test {
namespace {

// Fixture with the simulated mail service, the simulated application that receives URLs, and a log
// capture. Tests choose what the device can do, run a plugin command, then look at the drafts
// shown, the URLs opened and the answers sent.
class EmailComposerTest : public PluginTest<APPEmailComposer> {
 protected:
  EmailComposerTest() : PluginTest("APPEmailComposer") {
    services = installSimDeviceServices(sim());
    createPlugin();
  }
  SimApplication& application() { return sim().simApplication(); }
  SimDeviceServices services;
  // Collects log lines during the test, since a dropped attachment shows up in the log and not in
  // the command's answer.
  LogCapture logs;
};

// No scheme means mailto. A bare name gets a colon, while a scheme already ending in "://" is kept
// as it is.
TEST(ProbeURL, SchemeGetsAColonAndTheSampleAddress) {
  EXPECT_EQ(APPEmailComposerImpl::probeURLFor(std::nullopt), "mailto:?test@test.de");
  EXPECT_EQ(APPEmailComposerImpl::probeURLFor("googlegmail"), "googlegmail:?test@test.de");
  EXPECT_EQ(APPEmailComposerImpl::probeURLFor("ms-outlook://"), "ms-outlook://?test@test.de");
}

// The answer carries two separate arguments instead of one array, so the test compares the encoded
// arguments with those of a multipart result built by hand. Without an argument the question is
// about mailto.
TEST_F(EmailComposerTest, IsAvailableAnswersTwoBooleans) {
  application().setCanOpenScheme("googlegmail", false);
  services.mail->setCanSendMail(false);
  const auto result = runOne("isAvailable", {"googlegmail"});
  EXPECT_EQ(result.status(), ODLCommandStatus_OK);
  EXPECT_EQ(result.argumentsAsJSON(),
            ODLPluginResult::resultWithStatusMessageAsMultipart(1, Array{false, false})
                .argumentsAsJSON());
  services.mail->setCanSendMail(true);
  EXPECT_EQ(
      runOne("isAvailable", {}).argumentsAsJSON(),
      ODLPluginResult::resultWithStatusMessageAsMultipart(1, Array{true, true}).argumentsAsJSON());
}

// A mailto draft opens the composer and stays unanswered until the composer reports back, so run()
// returns nothing here. The cc list holds a 5 that is no text; it is left out and does not fail
// the draft.
TEST_F(EmailComposerTest, ComposerDraftAnswersWhenTheUserIsDone) {
  const Dictionary draft{{"app", "mailto"},
                         {"to", Array{"a@example.org"}},
                         {"cc", Array{"c@example.org", 5}},
                         {"bcc", Array{"b@example.org"}},
                         {"subject", "Hi"},
                         {"body", "<b>x</b>"},
                         {"isHtml", true}};
  EXPECT_TRUE(run("open", {draft}).empty());
  // ASSERT, because the next line takes the first draft and would read past the end of an empty
  // list.
  ASSERT_EQ(services.mail->drafts().size(), 1u);
  const MailDraft& shown = services.mail->drafts()[0];
  EXPECT_EQ(shown.toRecipients, std::vector<std::string>{"a@example.org"});
  EXPECT_EQ(shown.ccRecipients, std::vector<std::string>{"c@example.org"});
  EXPECT_EQ(shown.bccRecipients, std::vector<std::string>{"b@example.org"});
  EXPECT_EQ(shown.subject, "Hi");
  EXPECT_EQ(shown.body, "<b>x</b>");
  EXPECT_TRUE(shown.isHTML);

  // Cancelling is a normal end: the page gets OK without a message. Only now does the callback of
  // "open" receive its one answer.
  services.mail->finish(MailComposeResult::Cancelled);
  const auto answers = recorder->takeAnswers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].result->status(), ODLCommandStatus_OK);
  EXPECT_FALSE(answers[0].result->message());
}

// With no account there is no composer whose closing could trigger the answer, so the command must
// answer at once or the page would wait for ever.
TEST_F(EmailComposerTest, WithoutMailAccountAnswersAtOnceAndShowsNothing) {
  services.mail->setCanSendMail(false);
  EXPECT_EQ(runOne("open", {Dictionary{{"app", "mailto"}}}).status(), ODLCommandStatus_OK);
  EXPECT_TRUE(services.mail->drafts().empty());
}

// Any application other than mailto gets the draft as a URL. Attachments do not fit in one, so
// they are dropped with a log line and the draft still goes out. The answer depends on whether the
// system could open the URL.
TEST_F(EmailComposerTest, OtherApplicationsGetAURLAndTheAnswerSaysWhetherOneTookIt) {
  const Dictionary draft{{"app", "googlegmail"},
                         {"to", Array{"a@example.org", "b@example.org"}},
                         {"subject", "Hello world"},
                         {"attachments", Array{"base64:a.txt//YQ=="}}};
  EXPECT_EQ(runOne("open", {draft}).status(), ODLCommandStatus_OK);
  // The bare scheme gains "://", recipients are joined with a plain comma, and the space in the
  // subject becomes %20.
  EXPECT_EQ(application().openedURLs(),
            std::vector<std::string>{
                "googlegmail://?to=a@example.org,b@example.org&subject=Hello%20world"});
  EXPECT_TRUE(logs.contains("The 'mailto' URI Scheme (RFC 2368) does not support attachments."));
  EXPECT_TRUE(services.mail->drafts().empty());
  // The same draft again, with the system now declining the URL, so only that result can explain
  // the error.
  application().setOpenURLResult(false);
  const auto refused = runOne("open", {draft});
  EXPECT_EQ(refused.status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(refused.message(), Value("no application took the draft"));
}

// Recipients as a hostile page writes them: each would attach a file, add a recipient or an
// option in a mail program that reads the draft as text. None passes, whichever way the
// draft goes.
TEST_F(EmailComposerTest, RecipientsThatAreNotAddressesAreRefused) {
  // Each entry breaks the address rule in its own way: query signs, quotes, a comma, a leading
  // dash, a space, a line break, a percent sign, angle brackets, an empty side of the '@', an
  // empty or dash-led domain label, a leading dot, or no text at all.
  const char* const notAddresses[] = {
      "mailto:evil@attacker.test?attach=/etc/passwd",
      "a@example.org',attachment='/etc/shadow",
      "a@example.org,evil@attacker.test",
      "a@example.org&bcc=evil@attacker.test",
      "--attach=/etc/passwd",
      "\"x\"@example.org",
      "a b@example.org",
      "a@example.org\nBcc: evil@attacker.test",
      "a%40example.org",
      "<a@example.org>",
      "a@",
      "@example.org",
      "a@example..org",
      "a@-example.org",
      ".a@example.org",
      "",
  };
  // Tries 16 entries in three fields on both routes, 96 calls in all, so a check missing from one
  // field or one route shows up.
  for (const char* app : {"mailto", "googlegmail"}) {
    for (const char* key : {"to", "cc", "bcc"}) {
      for (const char* recipient : notAddresses) {
        const auto result = runOne("open", {Dictionary{{"app", app}, {key, Array{recipient}}}});
        EXPECT_EQ(result.status(), ODLCommandStatus_ERROR) << app << " " << key << " " << recipient;
        EXPECT_EQ(result.message(), Value(std::string("not an e-mail address: ") + recipient));
      }
    }
  }
  // Checked after the loop: a refused recipient stops the whole draft before a composer or a URL
  // is opened.
  EXPECT_TRUE(services.mail->drafts().empty());
  EXPECT_TRUE(application().openedURLs().empty());

  // Plain addresses, international ones too, pass.
  const Array addresses{"a.b+tag@example.org", "x_y-z@mail.example.co.uk",
                        "jos\u00e9@ex\u00e4mple.org", "root@localhost"};
  // Empty because a composer draft has no answer yet; a refusal would have been answered at once.
  EXPECT_TRUE(run("open", {Dictionary{{"app", "mailto"}, {"to", addresses}}}).empty());
  ASSERT_EQ(services.mail->drafts().size(), 1u);
  EXPECT_EQ(services.mail->drafts()[0].toRecipients.size(), 4u);
}

// The name may be a bare scheme, optionally followed by ":" or "://". Anything after that, such as
// a host, a path or script text, is refused, as are names that are no scheme ("a b", "9x"). file
// is refused in each spelling tried, also in capitals.
TEST_F(EmailComposerTest, TheApplicationIsASchemeAndNothingElse) {
  for (const char* app :
       {"file:///etc/passwd", "file:///etc", "file", "FILE://",
        "file:", "x-mail://evil.example/path", "javascript:alert(1)", "a b", "://", "9x"}) {
    const auto result = runOne("open", {Dictionary{{"app", app}, {"to", Array{"a@example.org"}}}});
    EXPECT_EQ(result.status(), ODLCommandStatus_ERROR) << app;
    EXPECT_EQ(result.message(), Value(std::string("not an application's URL scheme: ") + app));
  }
  EXPECT_TRUE(application().openedURLs().empty());
  for (const char* app : {"ms-outlook", "ms-outlook:", "ms-outlook://"}) {
    EXPECT_EQ(runOne("open", {Dictionary{{"app", app}}}).status(), ODLCommandStatus_OK) << app;
  }
  // All three spellings end in the same URL, and a draft without fields adds no "?".
  EXPECT_EQ(application().openedURLs(), std::vector<std::string>(3, "ms-outlook://"));
}

// The body is 3 * 1024 * 1024 = 3145728 characters. That is too much for a URL, so the command
// fails before anything is opened.
TEST_F(EmailComposerTest, ADraftThatCannotBeHandedOverIsAnError) {
  const std::string body(3 * 1024 * 1024, 'x');
  const auto tooLong = runOne("open", {Dictionary{{"app", "googlegmail"}, {"body", body}}});
  EXPECT_EQ(tooLong.status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(tooLong.message(), Value("the draft is too long to hand to another application"));
  EXPECT_TRUE(application().openedURLs().empty());

  // The composer could not take the draft: the page hears so.
  EXPECT_TRUE(run("open", {Dictionary{{"app", "mailto"}, {"body", body}}}).empty());
  // Opening succeeded, so the failure can only be told later, when the composer finishes. Unlike
  // Cancelled, Failed becomes an error.
  services.mail->finish(MailComposeResult::Failed);
  const auto answers = recorder->takeAnswers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].result->status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(answers[0].result->message(),
            Value("the draft could not be handed to the mail application"));
}

// Inside a value, characters with a meaning in a query are percent-encoded, so the recipient's
// "&bcc=" becomes "%26bcc%3D" and stays part of "to". '@' and '.' stay readable, and a line break
// becomes %0A. The function only builds the URL; refusing bad recipients happens in "open".
TEST(HandOverURL, TextCannotAddQueryParts) {
  const Dictionary draft{{"app", "x-mail://"},
                         {"to", Array{"a@b.c&bcc=evil@d.e"}},
                         {"subject", "a&b=c?d#e [f]"},
                         {"body", "line\nnext"}};
  EXPECT_EQ(APPEmailComposerImpl::urlFromProperties(draft),
            "x-mail://?to=a@b.c%26bcc%3Devil@d.e&subject=a%26b%3Dc%3Fd%23e%20%5Bf%5D&"
            "body=line%0Anext");
  EXPECT_EQ(APPEmailComposerImpl::urlFromProperties(Dictionary{{"app", "x"}}), "x://");
}

// Calls setAttachments directly on an empty draft, so the source forms can be tested without a
// composer. The inherited fixture supplies the app folder, the documents folder and the log.
class AttachmentTest : public EmailComposerTest {
 protected:
  std::vector<MailAttachment> attach(const Array& sources) {
    MailDraft draft;
    APPEmailComposerImpl::setAttachments(sources, draft);
    return draft.attachments;
  }
  // Turns file content back into text, so a failed comparison prints words and not byte values.
  static std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
};

TEST_F(AttachmentTest, EveryFormOfSource) {
  writeAppFile("www/img/a.png", "page file");
  writeAppFile("Assets.xcassets/AppIcon.appiconset/AppIcon60x60@3x.png", "icon png");
  const auto document = sim().directories().documents() / "notes.txt";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before attach() reads it.
  std::ofstream(document) << "notes";
  const Bytes pdf{'%', 'P', 'D', 'F'};
  const auto attachments = attach(Array{
      "base64:report.pdf//" + base64Encode(pdf),
      "res://icon.png",
      "file://img/a.png",
      "file://" + document.string(),
      document.string(),
  });
  // ASSERT guards the indexing below. Attachments keep the order of their sources, which is why
  // they can be checked by position.
  ASSERT_EQ(attachments.size(), 5u);
  EXPECT_EQ(attachments[0].data, pdf);
  EXPECT_EQ(attachments[0].fileName, "report.pdf");
  EXPECT_EQ(attachments[0].mimeType, "application/pdf");
  EXPECT_EQ(text(attachments[1].data), "icon png");
  EXPECT_EQ(attachments[1].fileName, "icon.png");
  EXPECT_EQ(attachments[1].mimeType, "image/png");
  EXPECT_EQ(text(attachments[2].data), "page file");
  EXPECT_EQ(attachments[2].fileName, "a.png");
  EXPECT_EQ(text(attachments[3].data), "notes");
  EXPECT_EQ(text(attachments[4].data), "notes");
  EXPECT_EQ(attachments[4].mimeType, "text/plain");
}

// A source that yields no data is left out and the rest of the list goes on. The list mixes a
// missing file, a path leading out of www, a file outside the app, an unknown prefix, base64
// without a name part or with invalid data, and a value that is no text.
TEST_F(AttachmentTest, SourcesWithoutDataAreSkippedAndLogged) {
  // This file really exists, so leaving it out shows that the path is refused for lying outside
  // www and not merely because nothing is there.
  writeAppFile("config.secret", "outside www");
  const std::string missing = (sim().directories().documents() / "missing.txt").string();
  const auto attachments = attach(Array{
      missing,
      "file://../config.secret",
      "file:///etc/hostname",
      "app://data.txt",
      "base64:noname",
      "base64:x.bin//***",
      "res://nothing.png",
      7,
  });
  EXPECT_TRUE(attachments.empty());
  EXPECT_TRUE(logs.contains("File not found: " + missing));
  // The log shows the path as it was joined, with ".." still in it.
  EXPECT_TRUE(logs.contains("File not found: " + app().string() + "/www/../config.secret"));
  EXPECT_TRUE(logs.contains("File not found: /etc/hostname"));
  EXPECT_TRUE(logs.contains("File not found: " + app().string()));
  EXPECT_TRUE(logs.contains("File not found: res://nothing.png"));
}

// A lost attachment is no reason to lose the message: the composer opens with an empty attachment
// list. With no "app" given, the draft goes to the composer.
TEST_F(AttachmentTest, MissingAttachmentStillOpensTheDraft) {
  run("open", {Dictionary{{"attachments", Array{"/nowhere/x.txt"}}}});
  ASSERT_EQ(services.mail->drafts().size(), 1u);
  EXPECT_TRUE(services.mail->drafts()[0].attachments.empty());
}

}  // namespace
}  // namespace odl::test
