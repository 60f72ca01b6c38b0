// libcurl request set-up shared by data tasks (NSURLSession) and background transfers
// (NSURLBackgroundSession), so both check URLs, pick protocols and trust servers the same way.
#pragma once

#include <curl/curl.h>

#include <string>

#include "foundation/NSError.h"
#include "foundation/NSURLSession.h"

namespace foundation {
namespace curlrequest {

// Seconds without progress before a transfer times out; a request without one gets 60.
double timeoutSeconds(const NSURLRequest& req);

// Checks that the request has an http or https URL and opens an easy handle with the options every
// transfer shares (redirects, protocols, TLS trust, user agent, connect timeout). Null, with *error
// set, when the URL is missing or unsupported or libcurl cannot make a handle.
CURL* openEasy(const NSURLRequest& req, NSError* error);

// False, with a warning, for a field whose name or value would split the header block.
bool headerFieldSendable(const NSHTTPHeaderFields::Field& field);

// Appends one field; an empty value needs curl's "Name;" form, or the field would be dropped.
curl_slist* appendHeaderField(curl_slist* list, const NSHTTPHeaderFields::Field& field);

}  // namespace curlrequest
}  // namespace foundation
