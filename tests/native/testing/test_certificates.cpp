#include "testing/test_certificates.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace tessavane::testing {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Key new_key() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // With issuer and subject in the context, the "hash" value is computed from the certificate's
  // own key and "keyid" is taken from the issuer's subject key identifier.
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  check(extension != nullptr, "extension");
  // X509_add_ext adds a copy, so the extension is freed right after; -1 appends it after any
  // already present.
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

Certificate new_certificate(EVP_PKEY* key, const char* common_name, long serial, X509* issuer, EVP_PKEY* issuer_key) {
  Certificate certificate(X509_new());
  X509* c = certificate.get();
  // Version value 2 means X.509 v3, which the extensions require.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
  // Valid from an hour ago until a day ahead, so small clock differences do not reject it.
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 24 * 3600);
  X509_set_pubkey(c, key);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // With no issuer the certificate names itself as issuer and is signed with its own key, making
  // it a root CA.
  X509* signer = issuer ? issuer : c;
  X509_set_issuer_name(c, X509_get_subject_name(signer));
  if (!issuer) {
    add_extension(c, c, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(c, c, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(c, c, NID_subject_key_identifier, "hash");
  } else {
    add_extension(c, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(c, signer, NID_key_usage, "critical,digitalSignature");
    add_extension(c, signer, NID_ext_key_usage, "serverAuth");
    add_extension(c, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_extension(c, signer, NID_authority_key_identifier, "keyid");
  }
  check(X509_sign(c, issuer_key ? issuer_key : key, EVP_sha256()) > 0, "signing");
  return certificate;
}

void write_pem(const std::filesystem::path& path, const std::function<bool(FILE*)>& write) {
  FILE* file = std::fopen(path.c_str(), "w");
  check(file != nullptr, "file");
  bool ok = write(file);
  std::fclose(file);
  check(ok, "PEM");
}

}  // namespace

TestCertificates make_test_certificates(const std::filesystem::path& folder) {
  Key authority_key = new_key();
  Certificate authority = new_certificate(authority_key.get(), "Tessavane Test CA", 1, nullptr, nullptr);
  Key server_key = new_key();
  Certificate server = new_certificate(server_key.get(), "127.0.0.1", 2, authority.get(), authority_key.get());

  TestCertificates files{(folder / "ca.pem").string(), (folder / "server-chain.pem").string(),
                         (folder / "server-key.pem").string()};
  write_pem(files.authority, [&](FILE* f) { return PEM_write_X509(f, authority.get()) == 1; });
  write_pem(files.server_chain, [&](FILE* f) {
    return PEM_write_X509(f, server.get()) == 1 && PEM_write_X509(f, authority.get()) == 1;
  });
  write_pem(files.server_key, [&](FILE* f) {
    return PEM_write_PrivateKey(f, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  });
  return files;
}

}  // namespace tessavane::testing
