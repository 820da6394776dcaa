#pragma once
// A throwaway certificate authority and a server certificate it signed for 127.0.0.1 and
// localhost, written as PEM files into a folder, for TLS tests on loopback.

#include <filesystem>
#include <string>

namespace tessavane::testing {

struct TestCertificates {
  std::string authority;          // the CA certificate, for the client to trust
  std::string server_chain;       // server certificate followed by the CA certificate
  std::string server_key;         // the server's private key
};

TestCertificates make_test_certificates(const std::filesystem::path& folder);

}  // namespace tessavane::testing
