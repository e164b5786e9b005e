#pragma once
// Throw-away certificates for running the simulator over HTTPS: a CA and a
// server certificate signed by it for 127.0.0.1 and "localhost", valid from
// an hour ago for one day. Clients trust the CA file; the server uses the
// certificate and key. Made fresh each time, never checked in.
#include <filesystem>
#include <optional>
#include <string>

namespace qlm::sim {

struct TestCertificateFiles {
  std::filesystem::path caFile;           // "ca.pem": the CA certificate
  std::filesystem::path certificateFile;  // "server.pem": the server certificate, then the CA's
  std::filesystem::path privateKeyFile;   // "server.key": the server's key (owner-only permissions)
};

// Writes the three PEM files into `folder` (which must exist), replacing
// files of those names. Nothing, with the reason in `error`, on failure.
std::optional<TestCertificateFiles> WriteTestCertificates(const std::filesystem::path& folder,
                                                          std::string* error = nullptr);

}  // namespace qlm::sim
