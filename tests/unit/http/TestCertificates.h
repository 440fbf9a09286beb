#pragma once
// Certificates made by the tests themselves with OpenSSL: a CA, a server certificate for
// 127.0.0.1 and localhost signed by it, a self-signed server certificate, and a client
// identity signed by the CA as PKCS#12 bytes. Made once per test program.

#include <filesystem>
#include <string>

#include "base/Value.h"

namespace odl::test {

struct TestCertificates {
  std::filesystem::path caPem;  // the CA, as the client's CA bundle
  std::filesystem::path serverCertPem, serverKeyPem;
  Bytes serverCertDer;
  std::filesystem::path selfSignedCertPem, selfSignedKeyPem;
  Bytes selfSignedCertDer;
  Bytes clientPkcs12;  // identity + CA chain
  // The same identity the way older tools write it: certificates under RC2-40, the key
  // under 3DES (same passphrase).
  Bytes legacyClientPkcs12;
  std::string clientPassphrase;

  static const TestCertificates& shared();
};

}  // namespace odl::test
