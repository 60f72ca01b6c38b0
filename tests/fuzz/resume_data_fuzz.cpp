// Resume data read back from disk (per storage path and per URL): anything that parses has a URL, a
// partial file and a byte count that is not negative, and serialises to a text that parses the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/NSURLSessionDownload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  foundation::NSURLResumeData r;
  if (!foundation::NSURLResumeData::parse(reinterpret_cast<const char*>(data), size, &r)) return 0;
  if (r.url.empty() || r.partialFile.empty() || r.bytesReceived < 0) std::abort();
  std::string text;
  if (!r.serialize(&text)) return 0;  // texts a property list cannot hold
  foundation::NSURLResumeData back;
  if (!foundation::NSURLResumeData::parse(text.data(), text.size(), &back)) std::abort();
  if (back.url != r.url || back.partialFile != r.partialFile || back.bytesReceived != r.bytesReceived ||
      back.etag != r.etag || back.headers != r.headers) {
    std::abort();
  }
  return 0;
}
