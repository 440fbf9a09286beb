#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/Json.h"
#include "platform/WebView.h"
#include "platform/gtk/BridgeMessages.h"
#include "platform/gtk/GtkUserContent.h"

namespace odl::gtk {
namespace {

struct RecordingHandler : ScriptMessageHandler {
  std::vector<ScriptMessage> received;
  void didReceiveScriptMessage(const ScriptMessage& message) override {
    received.push_back(message);
  }
};

struct Fixture {
  std::shared_ptr<UserContentController> controller = std::make_shared<UserContentController>();
  std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
  std::shared_ptr<GtkUserContent> content;
  Fixture() {
    controller->addScriptMessageHandler(handler, "ondrel");
    content = GtkUserContent::forController(controller);
  }
  // Sends a user message as the web process extension would; the message is floating.
  bool receive(const char* name, GVariant* parameters) {
    WebKitUserMessage* message = webkit_user_message_new(name, parameters);
    g_object_ref_sink(message);
    const bool handled = content->receive(message);
    g_object_unref(message);
    return handled;
  }
};

TEST(GtkUserContentTest, DispatchesTheExtensionsMessageWithItsFrameFacts) {
  Fixture fixture;
  EXPECT_TRUE(fixture.receive(
      kBridgeMessageName, g_variant_new(kBridgeMessageType, "ondrel", FALSE, "https://frame.test",
                                        "[\"Id1\",\"S\",\"a\",[1]]")));
  ASSERT_EQ(fixture.handler->received.size(), 1u);
  const ScriptMessage& message = fixture.handler->received[0];
  EXPECT_EQ(message.name, "ondrel");
  EXPECT_FALSE(message.isMainFrame);
  EXPECT_EQ(message.frameOrigin, "https://frame.test");
  EXPECT_EQ(toJson(message.body).value_or(""), "[\"Id1\",\"S\",\"a\",[1]]");
}

TEST(GtkUserContentTest, AStringWithALoneSurrogateStillArrives) {
  Fixture fixture;
  // JSON.stringify(['Id1','File','getFile',['x\ud800.txt']]) as the page world writes it.
  EXPECT_TRUE(fixture.receive(kBridgeMessageName,
                              g_variant_new(kBridgeMessageType, "ondrel", TRUE, "app://localhost",
                                            R"(["Id1","File","getFile",["x\ud800.txt"]])")));
  ASSERT_EQ(fixture.handler->received.size(), 1u);
  // The ill-formed sequence the bridge refuses with an error answer.
  EXPECT_EQ(fixture.handler->received[0].body.asArray()[3].asArray()[0].asString(),
            "x\xED\xA0\x80.txt");
}

TEST(GtkUserContentTest, IgnoresMessagesThatAreNotTheBridgesOrAreMalformed) {
  Fixture fixture;
  // Another message name: left to other receivers.
  EXPECT_FALSE(fixture.receive(
      "other", g_variant_new(kBridgeMessageType, "ondrel", TRUE, "app://localhost", "[]")));
  // The bridge's name with parameters that are not its form, text that is not JSON, or a
  // handler that does not exist: taken and dropped.
  EXPECT_TRUE(fixture.receive(kBridgeMessageName, nullptr));
  EXPECT_TRUE(fixture.receive(kBridgeMessageName,
                              g_variant_new("(sss)", "ondrel", "app://localhost", "[]")));
  EXPECT_TRUE(fixture.receive(kBridgeMessageName, g_variant_new(kBridgeMessageType, "ondrel", TRUE,
                                                                "app://localhost", "[1,")));
  EXPECT_TRUE(fixture.receive(kBridgeMessageName, g_variant_new(kBridgeMessageType, "absent", TRUE,
                                                                "app://localhost", "[]")));
  EXPECT_TRUE(fixture.handler->received.empty());
}

}  // namespace
}  // namespace odl::gtk
