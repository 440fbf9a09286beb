#pragma once
// Shared pieces of the HTTP tests: a simulated platform with a client that trusts the
// tests' own CA, and a loop pump that waits for real loopback I/O.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

#include "LoopbackServer.h"
#include "TestCertificates.h"
#include "platform/http/HTTPClient.h"
#include "support/TestSupport.h"

namespace odl::test {

class HttpTest : public SimTest {
 protected:
  HttpTest() {
    auto options = std::make_shared<http::ClientOptions>();
    options->caBundle = TestCertificates::shared().caPem;
    options->maxInMemoryBodySize = 1024 * 1024;
    options->isOffline = [this] { return offline_.load(); };
    sim().provide<http::ClientOptions>(options);
  }

  std::shared_ptr<http::HTTPClient> makeClient() {
    auto options = sim().service<http::ClientOptions>();
    return http::HTTPClient::create(*options, loop());
  }

  // What the client's network check answers (the machine running the tests is online).
  std::atomic<bool> offline_{false};

  // Pumps the run loop until `done` holds (real loopback I/O runs meanwhile).
  bool pumpUntil(const std::function<bool()>& done) {
    return loop().runUntil(done, std::chrono::seconds(20));
  }
};

}  // namespace odl::test
