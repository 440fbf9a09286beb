/*
 * Judges the certificate chain a TLS server presents and loads what that needs: CA roots, pinned
 * certificates and client identities. evaluateServerTrust takes the chain out of the handshake's
 * context and passes it to verifyChain, once against the system roots and, when pinning, again
 * against the pins alone. OpenSSL objects created here are held by owning wrappers or by the
 * classes that free them. The thread's OpenSSL error queue is cleared after expected failures, so
 * that stale entries do not mislead a later SSL call on that thread.
 */
#include "platform/http/ServerTrust.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/Platform.h"
#include "platform/http/HTTPTypes.h"

namespace odl::http {
namespace {

struct StoreDeleter {
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct StoreContextDeleter {
  void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
struct X509Deleter {
  void operator()(X509* x) const { X509_free(x); }
};
// Frees the stack and each certificate in it, so it suits only stacks that own their references.
// The borrowed intermediates of a handshake must not be put in a ChainPtr.
struct ChainDeleter {
  void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
using StorePtr = std::unique_ptr<X509_STORE, StoreDeleter>;
using StoreContextPtr = std::unique_ptr<X509_STORE_CTX, StoreContextDeleter>;
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using ChainPtr = std::unique_ptr<STACK_OF(X509), ChainDeleter>;

Bytes derOf(X509* certificate) {
  unsigned char* out = nullptr;
  // With a null output pointer OpenSSL allocates the buffer itself, so it has to be released with
  // OPENSSL_free once copied.
  const int length = i2d_X509(certificate, &out);
  if (length <= 0) return {};
  Bytes der(out, out + length);
  OPENSSL_free(out);
  return der;
}

// A loose test that only picks the kind of name check. "1.2.3" counts as an address here, and
// verifyChain then refuses it as a bad host name because OpenSSL cannot parse it.
bool isIPAddress(const std::string& host) {
  return host.find(':') != std::string::npos || std::all_of(host.begin(), host.end(), [](char c) {
           return (c >= '0' && c <= '9') || c == '.';
         });
}

long failureCodeFor(int verifyError) {
  switch (verifyError) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return ErrorServerCertificateHasBadDate;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return ErrorServerCertificateNotYetValid;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
      return ErrorServerCertificateHasUnknownRoot;
    default:
      return ErrorServerCertificateUntrusted;
  }
}

Failure untrusted(long code, const std::string& host, const std::string& reason) {
  return fail(kURLErrorDomain, code,
              "The certificate for this server is invalid. You might be connecting to a server "
              "that is pretending to be \"" +
                  host + "\" which could put your confidential information at risk. (" + reason +
                  ")");
}

// Verifies leaf + untrusted intermediates against `anchors`. On success `chainOut` (when
// given) receives the built chain, leaf first.
Expected<void> verifyChain(X509_STORE* anchors, X509* leaf, STACK_OF(X509) * intermediates,
                           const std::string& host, bool validateName,
                           bool anchorsMayBeIntermediates, ChainPtr* chainOut) {
  // A fresh context is used, so the flags, purpose and host name set below do not touch the
  // handshake's own context.
  StoreContextPtr context(X509_STORE_CTX_new());
  if (!context || X509_STORE_CTX_init(context.get(), anchors, leaf, intermediates) != 1) {
    return untrusted(ErrorServerCertificateUntrusted, host, "verification could not start");
  }
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
  // Without this flag OpenSSL wants the chain to end in a self-signed root. With it, a pinned
  // intermediate or leaf can be the trust anchor by itself.
  if (anchorsMayBeIntermediates) X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
  if (validateName) {
    X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER);
    // Addresses and DNS names are matched against different entries of a certificate, so each
    // needs its own setter. Either must be set before X509_verify_cert, which does the comparison.
    const bool named = isIPAddress(host) ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1
                                         : X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0) == 1;
    if (!named) return untrusted(ErrorServerCertificateUntrusted, host, "bad host name");
  }
  if (X509_verify_cert(context.get()) != 1) {
    const int error = X509_STORE_CTX_get_error(context.get());
    ERR_clear_error();
    return untrusted(failureCodeFor(error), host, X509_verify_cert_error_string(error));
  }
  // get1 returns a chain with references of its own, which therefore outlives the context freed on
  // return. On failure chainOut is left untouched.
  if (chainOut) chainOut->reset(X509_STORE_CTX_get1_chain(context.get()));
  return succeeded();
}

}  // namespace

std::shared_ptr<const ServerTrustPolicy> ServerTrustPolicy::defaultPolicy() {
  static const auto policy = std::make_shared<const ServerTrustPolicy>();
  return policy;
}

std::shared_ptr<const ServerTrustPolicy> ServerTrustPolicy::noCheckPolicy() {
  auto policy = std::make_shared<ServerTrustPolicy>();
  policy->allowInvalidCertificates = true;
  policy->validatesDomainName = false;
  return policy;
}

std::shared_ptr<const ServerTrustPolicy> ServerTrustPolicy::pinnedPolicy(
    std::shared_ptr<const std::vector<Bytes>> certificates) {
  auto policy = std::make_shared<ServerTrustPolicy>();
  policy->pinningMode = PinningMode::Certificate;
  policy->pinnedCertificates = std::move(certificates);
  return policy;
}

// The pinned certificates are not consulted, because with pinning none they have no effect on the
// evaluation.
bool ServerTrustPolicy::isDefault() const {
  return pinningMode == PinningMode::None && !allowInvalidCertificates && validatesDomainName;
}

std::vector<Bytes> certificatesInDirectory(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    // The extension is compared with case, so "ca.CER" is skipped.
    if (it->path().extension() == ".cer" && it->is_regular_file(ec)) files.push_back(it->path());
  }
  // Directory order is unspecified; sorting makes the result the same on each run.
  std::sort(files.begin(), files.end());
  std::vector<Bytes> certificates;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    Bytes der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!der.empty()) certificates.push_back(std::move(der));
  }
  return certificates;
}

std::shared_ptr<const std::vector<Bytes>> bundleCertificates() {
  // Read once per application folder and kept for the life of the process.
  static std::mutex mutex;
  static std::map<std::filesystem::path, std::shared_ptr<const std::vector<Bytes>>> cache;
  const auto folder = platform().mainBundle().bundlePath() / "www" / "certificates";
  std::lock_guard lock(mutex);
  // The lock is held while the folder is read, so concurrent first callers share one read. An
  // empty result is cached as well, and certificates added to the folder later are not picked up.
  auto& entry = cache[folder];
  if (!entry) entry = std::make_shared<const std::vector<Bytes>>(certificatesInDirectory(folder));
  return entry;
}

std::shared_ptr<TrustStore> TrustStore::load(const std::filesystem::path& caBundle) {
  StorePtr store(X509_STORE_new());
  if (!store) return nullptr;
  const bool loaded = caBundle.empty() ? X509_STORE_set_default_paths(store.get()) == 1
                                       : X509_STORE_load_file(store.get(), caBundle.c_str()) == 1;
  ERR_clear_error();
  if (!loaded) return nullptr;
  // The store changes hands only once the trust store holding it exists.
  auto trust = std::make_shared<TrustStore>(Key{}, store.get());
  store.release();
  return trust;
}

TrustStore::~TrustStore() {
  X509_STORE_free(store_);
}

Expected<void> evaluateServerTrust(const ServerTrustPolicy& policy, const TrustStore& systemRoots,
                                   X509_STORE_CTX* verifyContext, const std::string& host) {
  X509* leaf = X509_STORE_CTX_get0_cert(verifyContext);
  STACK_OF(X509)* intermediates = X509_STORE_CTX_get0_untrusted(verifyContext);
  // The leaf and the intermediates are borrowed from verifyContext and must not be freed here.
  if (leaf == nullptr) return untrusted(ErrorServerCertificateUntrusted, host, "no certificate");

  const bool pinned = policy.pinningMode == PinningMode::Certificate;
  // allowInvalidCertificates counts only without pinning. This return skips the host name check
  // too, whatever validatesDomainName says.
  if (!pinned && policy.allowInvalidCertificates) return succeeded();

  // Invalid certificates are never allowed when pinning: the chain must hold against the
  // system roots first.
  if (auto verified = verifyChain(systemRoots.store(), leaf, intermediates, host,
                                  policy.validatesDomainName, false, nullptr);
      !verified) {
    return verified;
  }
  if (!pinned) return succeeded();

  // A policy without a pin list is treated as having an empty one: no anchors are added and the
  // second verification refuses the chain.
  const auto& pins = policy.pinnedCertificates ? *policy.pinnedCertificates : std::vector<Bytes>{};
  StorePtr anchors(X509_STORE_new());
  for (const auto& der : pins) {
    const unsigned char* cursor = der.data();
    // d2i_X509 advances the pointer it is given, hence the separate cursor. A pin that does not
    // parse is skipped, and the store takes its own reference, so the local certificate can be
    // freed after each round.
    X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    if (certificate) X509_STORE_add_cert(anchors.get(), certificate.get());
  }
  ERR_clear_error();
  ChainPtr chain;
  // The chain is rebuilt with the pins as the only anchors, since the path found through the
  // system roots may run through other certificates.
  if (!verifyChain(anchors.get(), leaf, intermediates, host, policy.validatesDomainName, true,
                   &chain)) {
    return untrusted(ErrorServerCertificateUntrusted, host,
                     "no pinned certificate anchors the chain");
  }
  // From the root end towards the leaf, one certificate must be a pinned one.
  for (int i = sk_X509_num(chain.get()) - 1; i >= 0; --i) {
    // The chain is leaf first, so counting down starts at the anchor. With leaf, intermediate and
    // root, i runs 2, 1, 0 and stops at the first certificate whose DER bytes equal a pin.
    const Bytes der = derOf(sk_X509_value(chain.get(), i));
    if (std::find(pins.begin(), pins.end(), der) != pins.end()) return succeeded();
  }
  return untrusted(ErrorServerCertificateUntrusted, host, "no certificate of the chain is pinned");
}

namespace {

// PKCS#12 files written by older tools encrypt their certificates with RC2-40, which
// OpenSSL 3 keeps in its legacy provider. Loaded once, beside the default provider (which
// stops loading by itself as soon as any provider is loaded explicitly).
void loadLegacyCiphers() {
  static std::once_flag once;
  std::call_once(once, [] {
    OSSL_PROVIDER_load(nullptr, "default");
    // A missing legacy provider is not fatal: files with current ciphers still import, while one
    // that needs RC2-40 is refused later, when PKCS12_parse fails.
    if (!OSSL_PROVIDER_load(nullptr, "legacy")) ERR_clear_error();
  });
}

}  // namespace

Expected<std::shared_ptr<const ClientCredential>> ClientCredential::importPKCS12(
    const Bytes& pkcs12, const std::string& passphrase) {
  struct BioDeleter {
    void operator()(BIO* b) const { BIO_free(b); }
  };
  struct P12Deleter {
    void operator()(PKCS12* p) const { PKCS12_free(p); }
  };
  // Each refusal goes through here, which empties OpenSSL's error queue and reports a fixed text,
  // so no input data ends up in the message.
  auto refuse = [](const char* reason) {
    ERR_clear_error();
    return fail(reason);
  };
  if (pkcs12.empty()) return refuse("no PKCS#12 data");
  loadLegacyCiphers();
  // The BIO reads the caller's bytes in place without copying them, so pkcs12 must stay alive
  // until parsing is done.
  std::unique_ptr<BIO, BioDeleter> bio(
      BIO_new_mem_buf(pkcs12.data(), static_cast<int>(pkcs12.size())));
  std::unique_ptr<PKCS12, P12Deleter> p12(bio ? d2i_PKCS12_bio(bio.get(), nullptr) : nullptr);
  if (!p12) return refuse("the data is not PKCS#12");
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  STACK_OF(X509)* extra = nullptr;
  if (PKCS12_parse(p12.get(), passphrase.c_str(), &key, &certificate, &extra) != 1) {
    return refuse("the PKCS#12 data could not be decrypted (wrong passphrase or damaged data)");
  }
  ChainPtr chain(extra);
  auto credential = std::make_shared<ClientCredential>(Key{});
  // Ownership passes to the credential before the null check, so that if only a key or only a
  // certificate was found, its destructor frees that half on refusal.
  credential->key_ = key;
  credential->certificate_ = certificate;
  if (key == nullptr || certificate == nullptr) return refuse("the PKCS#12 data holds no identity");
  // Shifting takes each certificate out of the stack, so the ChainPtr no longer frees it and the
  // credential's destructor does.
  while (chain && sk_X509_num(chain.get()) > 0)
    credential->chain_.push_back(sk_X509_shift(chain.get()));
  ERR_clear_error();
  return credential;
}

ClientCredential::~ClientCredential() {
  for (X509* certificate : chain_) X509_free(certificate);
  X509_free(certificate_);
  EVP_PKEY_free(key_);
}

bool ClientCredential::installIn(SSL* connection) const {
  // The certificate goes in first so that OpenSSL can check the key against it. The connection
  // takes its own references, which lets one credential serve several connections. After a failure
  // the remaining steps are skipped.
  bool ok = SSL_use_certificate(connection, certificate_) == 1 &&
            SSL_use_PrivateKey(connection, key_) == 1;
  for (X509* certificate : chain_) ok = ok && SSL_add1_chain_cert(connection, certificate) == 1;
  ERR_clear_error();
  return ok;
}

}  // namespace odl::http
