/*
 * Makes a throw-away CA and a server certificate signed by it with OpenSSL, and writes them as PEM
 * files for the simulator's HTTPS mode. WriteTestCertificates generates two P-256 keys and builds
 * the self-signed CA through MakeCertificate. It then builds the server certificate with the CA as
 * issuer and writes the three files in turn. OpenSSL objects and files are owned by unique_ptr
 * aliases, so each early return frees them. A failure is reported with the text of the oldest
 * queued OpenSSL error, taken by OpenSslReason.
 */
#include "test_certificate.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace qlm::sim {
namespace {

// These deleters let unique_ptr release OpenSSL keys, certificates and FILE handles on every
// return path.
struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;
using File = std::unique_ptr<std::FILE, FileCloser>;

// Counted in seconds, the unit X509_gmtime_adj takes for offsets from the current time.
constexpr long kOneHour = 60L * 60L;
constexpr long kOneDay = 24L * kOneHour;

// The context gets both issuer and subject because values such as "hash" and "keyid" are computed
// from their keys. The extension is freed here because X509_add_ext stores its own copy.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (extension == nullptr) return false;
  const bool added = X509_add_ext(cert, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

bool SetRandomSerial(X509* cert) {
  unsigned char bytes[16];
  // Sixteen random bytes give a 128-bit serial, so two certificates made in separate runs are
  // unlikely to share one.
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  bytes[0] &= 0x7F;  // serial numbers are positive
  BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
  if (number == nullptr) return false;
  const bool set = BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert)) != nullptr;
  BN_free(number);
  return set;
}

// A certificate for `key` named `commonName`, signed by `issuerKey` (itself
// when issuer is null), with the extensions given as (nid, value) pairs.
Cert MakeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                     std::initializer_list<std::pair<int, const char*>> extensions) {
  Cert cert(X509_new());
  // Version value 2 means X.509 v3, the version that allows the extensions added below.
  if (!cert || X509_set_version(cert.get(), 2) != 1 || !SetRandomSerial(cert.get())) return nullptr;
  // The validity runs from one hour before now to one day after. A certificate made at 12:00 is
  // accepted from 11:00 until 12:00 the next day.
  if (X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kOneHour) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), kOneDay) == nullptr) {
    return nullptr;
  }
  X509_NAME* name = X509_get_subject_name(cert.get());
  if (X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Quillmarsh tests"),
                                 -1, -1, 0) != 1 ||
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                                 0) != 1) {
    return nullptr;
  }
  // With no issuer the certificate signs itself: its own subject becomes the issuer name, and it
  // is the issuer in the extension context.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  if (X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) != 1) return nullptr;
  if (X509_set_pubkey(cert.get(), key) != 1) return nullptr;
  for (const auto& [nid, value] : extensions) {
    if (!AddExtension(cert.get(), signer, nid, value)) return nullptr;
  }
  // X509_sign returns the signature length, so zero or below means failure.
  if (X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0) return nullptr;
  return cert;
}

File OpenForWriting(const std::filesystem::path& file) { return File(std::fopen(file.c_str(), "wb")); }

// Only the oldest queued error is read; the queue is then cleared so that a later call does not
// report a stale reason.
std::string OpenSslReason() {
  const unsigned long code = ERR_get_error();
  if (code == 0) return "unknown OpenSSL error";
  char buffer[256];
  ERR_error_string_n(code, buffer, sizeof buffer);
  ERR_clear_error();
  return buffer;
}

}  // namespace

std::optional<TestCertificateFiles> WriteTestCertificates(const std::filesystem::path& folder, std::string* error) {
  auto fail = [&](std::string message) -> std::optional<TestCertificateFiles> {
    if (error != nullptr) *error = std::move(message);
    return std::nullopt;
  };

  // P-256 keys: fast to make, accepted by every TLS stack.
  Key caKey(EVP_EC_gen("P-256"));
  Key serverKey(EVP_EC_gen("P-256"));
  if (!caKey || !serverKey) return fail("key generation: " + OpenSslReason());

  Cert ca = MakeCertificate(caKey.get(), "Quillmarsh test CA", nullptr, caKey.get(),
                            {{NID_basic_constraints, "critical,CA:TRUE"},
                             {NID_key_usage, "critical,keyCertSign,cRLSign"},
                             {NID_subject_key_identifier, "hash"}});
  if (!ca) return fail("CA certificate: " + OpenSslReason());
  Cert server = MakeCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(),
                                {{NID_basic_constraints, "critical,CA:FALSE"},
                                 {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
                                 {NID_ext_key_usage, "serverAuth"},
                                 {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                 {NID_authority_key_identifier, "keyid"}});
  if (!server) return fail("server certificate: " + OpenSslReason());

  // The names inside `folder` are fixed, and opening with "wb" truncates any existing file of that
  // name.
  TestCertificateFiles files{folder / "ca.pem", folder / "server.pem", folder / "server.key"};
  {
    File out = OpenForWriting(files.caFile);
    if (!out || PEM_write_X509(out.get(), ca.get()) != 1) return fail("cannot write " + files.caFile.string());
  }
  {
    File out = OpenForWriting(files.certificateFile);
    // The server file holds the leaf first, then the CA, so a server that loads it as a chain can
    // present both.
    if (!out || PEM_write_X509(out.get(), server.get()) != 1 || PEM_write_X509(out.get(), ca.get()) != 1) {
      return fail("cannot write " + files.certificateFile.string());
    }
  }
  {
    std::error_code ignored;
    // Removing the old file first means the key file is freshly created. Its permissions are
    // narrowed before any key bytes are written. Failures of the remove or of the permission
    // change are ignored and do not stop the write.
    std::filesystem::remove(files.privateKeyFile, ignored);
    File out = OpenForWriting(files.privateKeyFile);
    if (!out) return fail("cannot write " + files.privateKeyFile.string());
    std::filesystem::permissions(files.privateKeyFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 ignored);
    if (PEM_write_PrivateKey(out.get(), serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
      return fail("cannot write " + files.privateKeyFile.string());
    }
  }
  return files;
}

}  // namespace qlm::sim
