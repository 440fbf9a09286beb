/*
 * Issues the keys and certificates for the tests with OpenSSL and hands them out as PEM files, DER
 * bytes and PKCS#12 bytes. The CA comes first because its key signs the server and client
 * certificates; one more server certificate signs itself. The OpenSSL objects live only while the
 * set is being made, so callers see just paths and bytes. The set is built on the first call to
 * shared() and reused for the rest of the program.
 */
#include "TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "support/TestSupport.h"

namespace odl::test {
namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertDeleter {
  void operator()(X509* c) const { X509_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertPtr = std::unique_ptr<X509, CertDeleter>;

KeyPtr makeKey() {
  return KeyPtr(EVP_EC_gen("P-256"));
}

// The value uses the syntax of OpenSSL's configuration files. The context names the issuer and the
// subject because some values are computed from them, so the public key must already be set on the
// certificate. X509_add_ext stores a copy, which is why the extension is freed here.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("bad certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Pass issuer and issuerKey together, or null for both to get a certificate signed with its own
// key. extendedUsage is read only when isCA is false, so a CA may pass null.
CertPtr makeCert(const char* commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                 bool isCA, const char* extendedUsage) {
  // Incremented before use, so the first certificate gets 1001 and no two from the same CA share a
  // serial number.
  static long serial = 1000;
  CertPtr cert(X509_new());
  // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ++serial);
  // Validity starts an hour in the past, so a slightly different clock does not make the
  // certificate not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Ondrel tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509* signer = issuer ? issuer : cert.get();
  // For a self-signed certificate the signer is the certificate itself, so its subject must be
  // complete before it is copied as the issuer name.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  addExtension(cert.get(), signer, NID_basic_constraints, isCA ? "critical,CA:TRUE" : "CA:FALSE");
  addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (isCA) {
    addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(cert.get(), signer, NID_ext_key_usage, extendedUsage);
    // An address in a URL is matched against IP entries and a host name against DNS entries, so
    // both are needed to reach the server either way.
    addExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
  }
  // Signing comes last because the signature covers all the fields above; a later change would
  // invalidate it.
  X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256());
  return cert;
}

void writePem(const std::filesystem::path& path, X509* cert) {
  FILE* f = std::fopen(path.c_str(), "wb");
  PEM_write_X509(f, cert);
  std::fclose(f);
}

void writePem(const std::filesystem::path& path, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "wb");
  // No cipher and no passphrase are given, so the key is written unencrypted and can be loaded
  // without a prompt.
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

Bytes der(X509* cert) {
  // Starting from null makes OpenSSL allocate the buffer, which must go back through OPENSSL_free
  // once the bytes are copied.
  unsigned char* out = nullptr;
  const int n = i2d_X509(cert, &out);
  Bytes bytes(out, out + n);
  OPENSSL_free(out);
  return bytes;
}

// Made in a library context of its own, so that the legacy ciphers this needs are not
// loaded into the one the client under test uses.
Bytes legacyPkcs12(const std::string& passphrase, EVP_PKEY* key, X509* cert, X509* ca) {
  OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
  // Loading a provider explicitly turns off the automatic loading of the default one, so both have
  // to be requested.
  OSSL_PROVIDER* base = OSSL_PROVIDER_load(context, "default");
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(context, "legacy");
  if (!base || !legacy) throw std::runtime_error("OpenSSL's legacy provider is missing");
  STACK_OF(X509)* chain = sk_X509_new_null();
  // The stack only borrows the CA; sk_X509_free releases the stack and leaves the certificate to
  // its owner.
  sk_X509_push(chain, ca);
  PKCS12* p12 = PKCS12_create_ex(passphrase.c_str(), "client", key, cert, chain,
                                 NID_pbe_WithSHA1And3_Key_TripleDES_CBC,
                                 NID_pbe_WithSHA1And40BitRC2_CBC, 0, 0, 0, context, nullptr);
  sk_X509_free(chain);
  if (!p12) throw std::runtime_error("could not write a legacy PKCS#12 file");
  unsigned char* out = nullptr;
  const int n = i2d_PKCS12(p12, &out);
  Bytes bytes(out, out + n);
  OPENSSL_free(out);
  PKCS12_free(p12);
  // The providers belong to the context, so they are unloaded before it is freed.
  OSSL_PROVIDER_unload(legacy);
  OSSL_PROVIDER_unload(base);
  OSSL_LIB_CTX_free(context);
  return bytes;
}

// The folder must already exist, since the files are opened directly inside it.
TestCertificates make(const std::filesystem::path& folder) {
  TestCertificates c;
  auto caKey = makeKey();
  auto ca = makeCert("Ondrel Test CA", caKey.get(), nullptr, nullptr, true, nullptr);
  auto serverKey = makeKey();
  auto server = makeCert("127.0.0.1", serverKey.get(), ca.get(), caKey.get(), false, "serverAuth");
  auto selfKey = makeKey();
  // Same name and usage as the CA-signed server certificate, so what sets it apart is that the CA
  // does not vouch for it.
  auto self = makeCert("127.0.0.1", selfKey.get(), nullptr, nullptr, false, "serverAuth");
  auto clientKey = makeKey();
  auto client =
      makeCert("Ondrel Test Client", clientKey.get(), ca.get(), caKey.get(), false, "clientAuth");

  c.caPem = folder / "ca.pem";
  writePem(c.caPem, ca.get());
  c.serverCertPem = folder / "server.pem";
  c.serverKeyPem = folder / "server.key";
  writePem(c.serverCertPem, server.get());
  writePem(c.serverKeyPem, serverKey.get());
  c.serverCertDer = der(server.get());
  c.selfSignedCertPem = folder / "self.pem";
  c.selfSignedKeyPem = folder / "self.key";
  writePem(c.selfSignedCertPem, self.get());
  writePem(c.selfSignedKeyPem, selfKey.get());
  c.selfSignedCertDer = der(self.get());

  c.clientPassphrase = "correct horse";
  STACK_OF(X509)* chain = sk_X509_new_null();
  sk_X509_push(chain, ca.get());
  // The zeros select the library's default ciphers, iteration counts and key type.
  PKCS12* p12 = PKCS12_create(c.clientPassphrase.c_str(), "client", clientKey.get(), client.get(),
                              chain, 0, 0, 0, 0, 0);
  sk_X509_free(chain);
  unsigned char* out = nullptr;
  const int n = i2d_PKCS12(p12, &out);
  c.clientPkcs12.assign(out, out + n);
  OPENSSL_free(out);
  PKCS12_free(p12);
  c.legacyClientPkcs12 = legacyPkcs12(c.clientPassphrase, clientKey.get(), client.get(), ca.get());
  return c;
}

}  // namespace

const TestCertificates& TestCertificates::shared() {
  // Declared before the certificates, so it is created first and destroyed last, and the stored
  // paths stay valid as long as the set exists.
  static TempDir folder;  // removed when the program ends
  static const TestCertificates certificates = make(folder.path());
  return certificates;
}

}  // namespace odl::test
