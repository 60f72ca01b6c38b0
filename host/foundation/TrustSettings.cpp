/*
 * Holds one process-wide path to extra PEM authorities, guarded by a mutex, and loads that file's
 * certificates into a caller's OpenSSL store. A changed path affects only later loads.
 */
#include "foundation/TrustSettings.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/Log.h"

namespace foundation {

namespace {
std::mutex gMutex;
// True once the path is decided, even as empty, so setting an empty path keeps the environment
// from being consulted.
bool gSet = false;
std::string gFile;
}  // namespace

void TrustSettings::setAdditionalCAFile(const std::string& pemPath) {
  std::lock_guard<std::mutex> lock(gMutex);
  gSet = true;
  gFile = pemPath;
}

std::string TrustSettings::additionalCAFile() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gSet) {
    gSet = true;
    const char* env = std::getenv("QUARN_EXTRA_CA_CERTS");
    gFile = env != nullptr ? env : "";
  }
  return gFile;
}

bool TrustSettings::addAdditionalAuthorities(X509_STORE* store) {
  const std::string path = additionalCAFile();
  if (path.empty() || store == nullptr) return true;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    qn::log(qn::LogLevel::ERROR, "TrustSettings: cannot read the authority file %s", path.c_str());
    return false;
  }
  int added = 0;
  // Reading stops at the first null, at end of file or at a block that fails to parse;
  // certificates before it stay added.
  while (X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr)) {
    // A certificate already in the store is no error: the same file may be added to one store twice.
    X509_STORE_add_cert(store, cert);
    // The store took its own reference, so ours is released.
    X509_free(cert);
    // Counts certificates read, not newly stored, so adding the same file again still returns
    // true.
    ++added;
  }
  std::fclose(f);
  if (added == 0) {
    qn::log(qn::LogLevel::ERROR, "TrustSettings: no certificate in the authority file %s", path.c_str());
    return false;
  }
  return true;
}

}  // namespace foundation
