// jsb.loadFont: registers a font file for the process under the family name a script writes in its canvas
// fonts. The canvas text drawing looks unknown names up in the family-name map this fills.
#include <string>

#include "bindings/jswrapper/SeApi.h"
#include "bindings/kit/Kit.h"
#include "bindings/manual/jsb_manual_report.h"
#include "bindings/manual/jsb_module_register.h"
#include "coregraphics/CoreText.h"
#include "foundation/NSData.h"
#include "platform/FileUtils.h"
#include "platform/canvas/FontFamilyNameMap.h"
#include "platform/canvas/FontText.h"

namespace {

constexpr const char* kFile = "bindings/manual/jsb_platform_apple";

void errorLine(int line, const char* message) { qn::manual::report(kFile, line, "JSB_loadFont", message); }

// The path of the CSS form url('path') (single quotes; blanks around the path and the quotes); empty
// without a match.
std::string fontPathOf(const std::string& source) { return qn::canvas::fontSourcePath(source); }

// Registers the font in bytes; its full name, or empty (after the platform's error line) when it is not
// registered.
std::string registerFont(const foundation::NSData& bytes) {
  using namespace coregraphics;  // NOLINT: the platform's names
  CFDataRef data = CFDataCreate(nullptr, bytes.bytes(), static_cast<CFIndex>(bytes.length()));
  CGDataProviderRef provider = CGDataProviderCreateWithCFData(data);
  CGFontRef font = CGFontCreateWithDataProvider(provider);
  std::string fullName;
  CFErrorRef error = nullptr;
  // Bytes that make no font are registered as nothing, which the font manager refuses like the platform.
  if (CTFontManagerRegisterGraphicsFont(font, &error)) {
    CFStringRef name = CGFontCopyFullName(font);
    const char* utf8 = CFStringGetCStringPtr(name, kCFStringEncodingUTF8);
    if (utf8 != nullptr) fullName = utf8;
    CFRelease(name);
  } else {
    CFStringRef description = CFErrorCopyDescription(error);
    const char* utf8 = CFStringGetCStringPtr(description, kCFStringEncodingUTF8);
    se::logWithTag(1, "E/", "Failed to load font: %s", utf8 != nullptr ? utf8 : "");
    CFRelease(description);
    CFRelease(error);
  }
  CFRelease(font);
  CFRelease(provider);
  CFRelease(data);
  return fullName;
}

bool JSB_loadFont(se::State& s) {
  const auto& args = s.args();
  if (args.empty()) {
    qn::manual::countError(kFile, __LINE__, 0, 1);
    return false;
  }
  s.rval().setNull();
  std::string family;
  if (!qn::manual::textFrom(args[0], &family)) {
    errorLine(__LINE__, "Error processing argument: originalFamilyName");
    return false;
  }
  auto& map = qn::fontFamilyNameMap();
  auto known = map.find(family);
  if (known != map.end()) {
    s.rval().setString(known->second);
    return true;
  }
  // With the family alone the source reads as empty: no path, the not-found message.
  std::string source;
  if (args.size() > 1 && !qn::manual::textFrom(args[1], &source)) {
    errorLine(__LINE__, "Error processing argument: source");
    return false;
  }
  const std::string fontPath = fontPathOf(source);
  qn::FileUtils* files = qn::FileUtils::getInstance();
  const std::string fullPath = files != nullptr && !fontPath.empty() ? files->fullPathForFilename(fontPath) : std::string();
  if (fullPath.empty()) {
    se::logWithTag(1, "E/", "Font (%s) doesn't exist!", fontPath.c_str());
    return true;
  }
  std::shared_ptr<foundation::NSData> bytes = foundation::NSData::dataWithContentsOfFile(fullPath);
  if (bytes == nullptr) {
    se::logWithTag(1, "E/", "load font (%s) failed!", source.c_str());
    return true;
  }
  const std::string fullName = registerFont(*bytes);
  if (!fullName.empty()) {
    map.emplace(family, fullName);
    s.rval().setString(fullName);
  }
  return true;
}
SE_BIND_FUNC(JSB_loadFont)

}  // namespace

bool register_platform_bindings(se::Object* global) {
  se::Value holder;
  qn::kit::namespaceObject(global, "jsb", &holder)->defineFunction("loadFont", _SE(JSB_loadFont));
  return true;
}
