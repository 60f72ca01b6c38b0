/*
 * Builds the NSError for a URL error code, pairing the code with a fixed English description and
 * the URL error domain; only the untrusted-certificate text uses the host.
 */
#include "foundation/NSError.h"

namespace foundation {

const char* const NSURLErrorDomain = "NSURLErrorDomain";

NSError makeURLError(int code, const std::string& host) {
  // Stays in place for codes without a case below; the error still carries the code it was given.
  const char* text = "An unknown error occurred.";
  // Declared outside the switch because text may point into its buffer until the return statement
  // has used it.
  std::string built;
  switch (code) {
    case NSURLErrorCancelled: text = "cancelled"; break;
    case NSURLErrorBadURL: text = "bad URL"; break;
    case NSURLErrorTimedOut: text = "The request timed out."; break;
    case NSURLErrorUnsupportedURL: text = "unsupported URL"; break;
    case NSURLErrorCannotFindHost: text = "A server with the specified hostname could not be found."; break;
    case NSURLErrorCannotConnectToHost: text = "Could not connect to the server."; break;
    case NSURLErrorNetworkConnectionLost: text = "The network connection was lost."; break;
    case NSURLErrorHTTPTooManyRedirects: text = "too many HTTP redirects"; break;
    case NSURLErrorBadServerResponse: text = "The server returned a bad response."; break;
    case NSURLErrorZeroByteResource: text = "zero byte resource"; break;
    case NSURLErrorCannotDecodeContentData: text = "cannot decode raw data"; break;
    case NSURLErrorDataLengthExceedsMaximum: text = "resource exceeds maximum size"; break;
    case NSURLErrorSecureConnectionFailed:
      text = "An SSL error has occurred and a secure connection to the server cannot be made.";
      break;
    case NSURLErrorServerCertificateUntrusted:
      // The escaped bytes are UTF-8 curly quotes around the host. With the default empty host
      // nothing stands between them, so callers should pass the host for this code.
      built = "The certificate for this server is invalid. You might be connecting to a server that is pretending "
              "to be \xE2\x80\x9C" + host + "\xE2\x80\x9D which could put your confidential information at risk.";
      text = built.c_str();
      break;
    case NSURLErrorClientCertificateRejected: text = "The server did not accept the certificate."; break;
    default: break;
  }
  return NSError{code, text, NSURLErrorDomain};
}

}  // namespace foundation
