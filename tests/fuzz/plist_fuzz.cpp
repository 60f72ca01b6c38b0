// Property lists read from outside (bundle and saved files): the XML reader, and the file utilities'
// conversion of its result into engine values. The reader accepts only a tree it can describe: every
// dictionary key it reports can be looked up, and the engine map holds the same keys.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "base/Log.h"
#include "foundation/NSBundle.h"
#include "foundation/NSPropertyList.h"
#include "platform/FileUtils.h"

namespace {
std::string gScratch;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  foundation::PlistObject plist;
  const bool ok = foundation::NSPropertyListSerialization::propertyListWithData(reinterpret_cast<const char*>(data),
                                                                                size, &plist);
  qn::fuzz::check(ok || plist.isNull(), "plist: a failed read left an object");
  if (ok && plist.kind() == foundation::PlistObject::Kind::Dictionary) {
    for (const auto& e : plist.entries())
      qn::fuzz::check(plist.objectForKey(e.first) == &e.second, "plist: key index disagrees", e.first);
  }
  if (size > static_cast<size_t>(INT32_MAX)) return 0;
  qn::ValueMap map = qn::FileUtils::getInstance()->getValueMapFromData(reinterpret_cast<const char*>(data),
                                                                       static_cast<int>(size));
  if (ok && plist.kind() == foundation::PlistObject::Kind::Dictionary) {
    for (const auto& e : plist.entries())
      if (!e.second.isNull()) qn::fuzz::check(map.count(e.first) == 1, "plist: engine map lost a key", e.first);
  }
  return 0;
}

extern "C" int QuarnFuzzInitialize(int*, char***) {
  qn::setLogSink([](qn::LogLevel, const char*) {});
  std::string pattern = (std::filesystem::temp_directory_path() / "quarn-fuzz-plist-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  gScratch = pattern;
  atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(gScratch, ec);
  });
  foundation::NSBundle::setMainBundlePath(gScratch);
  foundation::setDocumentDirectory(gScratch + "/Documents");
  return qn::FileUtils::getInstanceOrCreate() != nullptr ? 0 : 1;
}

extern "C" void QuarnFuzzWriteSeeds(const char* dir) {
  qn::fuzz::copySeeds(dir, std::string(QUARN_TEST_DATA_DIR) + "/bundle");
}
