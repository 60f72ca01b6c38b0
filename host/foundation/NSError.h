#pragma once
// NSError: a code, the domain it belongs to and the text shown to the user. The URL-loading codes and
// their texts are those the platform's URL session reports.
#include <string>

namespace foundation {

extern const char* const NSURLErrorDomain;  // "NSURLErrorDomain"

struct NSError {
  int code{0};
  std::string localizedDescription;
  std::string domain;
};

// Codes of NSURLErrorDomain.
enum NSURLErrorCode : int {
  NSURLErrorUnknown = -1,
  NSURLErrorCancelled = -999,
  NSURLErrorBadURL = -1000,
  NSURLErrorTimedOut = -1001,
  NSURLErrorUnsupportedURL = -1002,
  NSURLErrorCannotFindHost = -1003,
  NSURLErrorCannotConnectToHost = -1004,
  NSURLErrorNetworkConnectionLost = -1005,
  NSURLErrorHTTPTooManyRedirects = -1007,
  NSURLErrorBadServerResponse = -1011,
  NSURLErrorZeroByteResource = -1014,
  NSURLErrorCannotDecodeContentData = -1016,
  NSURLErrorDataLengthExceedsMaximum = -1103,
  NSURLErrorSecureConnectionFailed = -1200,
  NSURLErrorServerCertificateUntrusted = -1202,
  NSURLErrorClientCertificateRejected = -1205,
};

// An error of NSURLErrorDomain with the platform's description for the code; `host` fills the texts
// that name the server.
NSError makeURLError(int code, const std::string& host = std::string());

}  // namespace foundation
