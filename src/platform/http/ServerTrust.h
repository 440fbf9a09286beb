#pragma once
// Server-trust policies and client credentials for TLS connections.
//
// A policy is judged against the chain a server presents: with pinning none it passes when
// invalid certificates are allowed, otherwise only when the chain validates against the
// system roots; with certificate pinning the chain must validate against the system roots,
// then against the pinned certificates as the only trust anchors, and one certificate of
// the chain must be byte-identical to a pinned one. Policies are immutable values shared by
// reference; replacing a policy is a reference swap.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Expected.h"
#include "base/Value.h"

// OpenSSL types, declared so that users of this header need not include OpenSSL.
typedef struct x509_st X509;
typedef struct x509_store_st X509_STORE;
typedef struct x509_store_ctx_st X509_STORE_CTX;
typedef struct evp_pkey_st EVP_PKEY;
typedef struct ssl_st SSL;

namespace odl::http {

enum class PinningMode { None, Certificate };

struct ServerTrustPolicy {
  PinningMode pinningMode = PinningMode::None;
  // DER certificates.
  std::shared_ptr<const std::vector<Bytes>> pinnedCertificates;
  bool allowInvalidCertificates = false;
  bool validatesDomainName = true;

  // Pinning none, invalid certificates refused, domain names validated.
  static std::shared_ptr<const ServerTrustPolicy> defaultPolicy();
  // Accepts any certificate for any name.
  static std::shared_ptr<const ServerTrustPolicy> noCheckPolicy();
  static std::shared_ptr<const ServerTrustPolicy> pinnedPolicy(
      std::shared_ptr<const std::vector<Bytes>> certificates);

  // True for the default policy's settings (such connections may be shared between
  // requests; every other policy uses connections of its own).
  bool isDefault() const;
};

// Every "*.cer" file of `folder` (DER), in name order. Missing folder: none.
std::vector<Bytes> certificatesInDirectory(const std::filesystem::path& folder);
// The certificates of the main bundle's "www/certificates", read once per process.
std::shared_ptr<const std::vector<Bytes>> bundleCertificates();

// The roots a chain is first validated against: the machine's CA store, or the PEM bundle
// named by the client (tests use one of their own).
class TrustStore {
  // Construction is reserved to the class's factory: only it can make a Key.
  struct Key {
    explicit Key() = default;
  };

 public:
  // `caBundle` empty: the machine's default store. Nothing when the bundle cannot be read.
  static std::shared_ptr<TrustStore> load(const std::filesystem::path& caBundle = {});
  // Takes over `store`.
  TrustStore(Key, X509_STORE* store) : store_(store) {}
  ~TrustStore();
  TrustStore(const TrustStore&) = delete;
  TrustStore& operator=(const TrustStore&) = delete;
  X509_STORE* store() const { return store_; }

 private:
  X509_STORE* store_;
};

// Evaluates the chain of `verifyContext` (leaf and untrusted intermediates of a handshake)
// against `policy` for `host`. Success: trusted; otherwise an error in kURLErrorDomain with
// an ErrorCode of the -1200 family and the message the request fails with.
[[nodiscard]] Expected<void> evaluateServerTrust(const ServerTrustPolicy& policy,
                                                 const TrustStore& systemRoots,
                                                 X509_STORE_CTX* verifyContext,
                                                 const std::string& host);

// An identity (certificate and private key) with its chain, presented when a server asks
// for a client certificate.
class ClientCredential {
  // Construction is reserved to the class's factory: only it can make a Key.
  struct Key {
    explicit Key() = default;
  };

 public:
  // Imports PKCS#12 bytes. An error when the bytes or the passphrase are wrong (the
  // passphrase and the key never appear in its message).
  [[nodiscard]] static Expected<std::shared_ptr<const ClientCredential>> importPKCS12(
      const Bytes& pkcs12, const std::string& passphrase);
  explicit ClientCredential(Key) {}
  ~ClientCredential();
  ClientCredential(const ClientCredential&) = delete;
  ClientCredential& operator=(const ClientCredential&) = delete;

  // Presents identity and chain on a TLS connection. False when OpenSSL refuses them.
  bool installIn(SSL* connection) const;
  std::size_t chainLength() const { return chain_.size(); }

 private:
  X509* certificate_ = nullptr;
  EVP_PKEY* key_ = nullptr;
  std::vector<X509*> chain_;
};

}  // namespace odl::http
