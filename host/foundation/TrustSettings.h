#pragma once
// Which certificate authorities the network layers trust: the system's, plus those of an additional PEM
// file (a test authority, for instance). Verification is never switched off: a server whose certificate
// chains to none of them, or whose name does not match, is refused.
//
// The additional file comes from setAdditionalCAFile, else from the environment variable
// QUARN_EXTRA_CA_CERTS (read on first use), else there is none.
#include <string>

typedef struct x509_store_st X509_STORE;

namespace foundation {

class TrustSettings {
 public:
  static void setAdditionalCAFile(const std::string& pemPath);
  static std::string additionalCAFile();
  // Adds the additional authorities to an OpenSSL store; false (and a log line) when the file is set but
  // gives no certificate. True when no file is set.
  static bool addAdditionalAuthorities(X509_STORE* store);
};

}  // namespace foundation
