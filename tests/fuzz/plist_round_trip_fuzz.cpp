// Property lists written and read again: whatever the reader accepts and the writer can write reads back
// as the same tree (every string, key and date exactly), and writing that tree again gives the same text.
#include <string>

#include "FuzzSupport.h"
#include "PlistCompare.h"
#include "foundation/NSPropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using foundation::NSPropertyListSerialization;
  foundation::PlistObject first;
  if (!NSPropertyListSerialization::propertyListWithData(reinterpret_cast<const char*>(data), size, &first)) return 0;
  std::string xml;
  if (!NSPropertyListSerialization::dataWithPropertyList(first, &xml)) return 0;  // e.g. text that is not UTF-8
  foundation::PlistObject second;
  qn::fuzz::check(NSPropertyListSerialization::propertyListWithData(xml.data(), xml.size(), &second),
                  "plist: the writer's text does not read", xml);
  std::string where;
  qn::fuzz::check(qn::fuzz::samePlist(first, second, &where), "plist: round trip changed the tree", where);
  std::string again;
  qn::fuzz::check(NSPropertyListSerialization::dataWithPropertyList(second, &again) && again == xml,
                  "plist: writing the tree read back gives other text");
  return 0;
}
