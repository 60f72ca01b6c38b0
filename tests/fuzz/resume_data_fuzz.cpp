// Resume data read back from disk (per storage path and per URL): anything that parses has a URL, a
// partial file and a byte count that is not negative, and serialises to a text that parses the same. Header
// fields are compared by name (the written dictionary is sorted, and a field set twice keeps its last value,
// as a request does).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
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
  auto byName = [](const foundation::NSURLResumeData& d) {
    std::map<std::string, std::string> fields;
    for (const auto& h : d.headers) fields[h.first] = h.second;
    return fields;
  };
  if (back.url != r.url || back.partialFile != r.partialFile || back.bytesReceived != r.bytesReceived ||
      back.bytesInFile != r.bytesInFile ||
      back.etag != r.etag || back.lastModified != r.lastModified || back.headers.size() != byName(r).size() ||
      byName(back) != byName(r)) {
    std::abort();
  }
  return 0;
}
