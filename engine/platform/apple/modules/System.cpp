/*
 * Supplies device, language, clipboard and URL services from uname, UIKit and the host's list of
 * preferred languages. languageForCode reduces a list entry to a LanguageType, and
 * languageShortName turns that value into a short text, so the enum's order and the short-name
 * table must stay in step. The language list is read afresh on each call, so a changed preference
 * shows at the next query.
 */
#include "platform/apple/modules/System.h"

#include <sys/utsname.h>

#include <memory>

#include "uikit/UIKit.h"

namespace qn {

// The position in the table is the LanguageType value; a negative or too large index gives
// "unknown".
const char* ISystem::languageShortName(int index) {
  static const char* const kCodes[] = {"en", "zh", "fr", "it", "de", "es", "du", "ru", "ko", "ja",
                                       "hu", "pt", "ar", "no", "pl", "tr", "uk", "ro", "bg", "hi"};
  if (index < 0 || index >= static_cast<int>(sizeof(kCodes) / sizeof(kCodes[0]))) return "unknown";
  return kCodes[index];
}

// With "nb-NO" preferred, the language index is 13 and the result is "no".
std::string ISystem::currentLanguageShortName() const {
  return languageShortName(static_cast<int>(getCurrentLanguage()));
}

// The machine field is a hardware identifier rather than a product's selling name; the result is
// empty when uname fails.
std::string System::getDeviceModel() const {
  struct utsname info {};
  if (uname(&info) != 0) return "";
  return info.machine;
}

ISystem::LanguageType System::languageForCode(const std::string& entry) {
  // The language part of a locale identifier: up to the first "-" or "_".
  std::string code = entry.substr(0, entry.find_first_of("-_"));
  static const struct {
    const char* code;
    LanguageType type;
  } kTable[] = {
      {"zh", LanguageType::CHINESE},    {"en", LanguageType::ENGLISH},   {"fr", LanguageType::FRENCH},
      {"it", LanguageType::ITALIAN},    {"de", LanguageType::GERMAN},    {"es", LanguageType::SPANISH},
      {"nl", LanguageType::DUTCH},      {"ru", LanguageType::RUSSIAN},   {"ko", LanguageType::KOREAN},
      {"ja", LanguageType::JAPANESE},   {"hu", LanguageType::HUNGARIAN}, {"pt", LanguageType::PORTUGUESE},
      {"ar", LanguageType::ARABIC},     {"nb", LanguageType::NORWEGIAN}, {"pl", LanguageType::POLISH},
      {"tr", LanguageType::TURKISH},    {"uk", LanguageType::UKRAINIAN}, {"ro", LanguageType::ROMANIAN},
      {"bg", LanguageType::BULGARIAN},  {"hi", LanguageType::HINDI},
  };
  // The match is exact and case-sensitive: "zh-Hans-CN" was cut to "zh" and gives CHINESE.
  for (const auto& e : kTable) {
    if (code == e.code) return e.type;
  }
  return LanguageType::ENGLISH;
}

// Only the first entry counts: if its language is not in the table the result is English, even
// when a later entry would match.
ISystem::LanguageType System::getCurrentLanguage() const {
  std::vector<std::string> langs = host::preferredLanguages();
  return langs.empty() ? LanguageType::ENGLISH : languageForCode(langs.front());
}

// The whole first entry, with its region or script part, or empty when the list is empty.
std::string System::getCurrentLanguageCode() const {
  std::vector<std::string> langs = host::preferredLanguages();
  return langs.empty() ? std::string() : langs.front();
}

std::string System::getSystemVersion() const { return UIDevice::currentDevice()->systemVersion(); }

void System::copyTextToClipboard(const std::string& text) { UIPasteboard::generalPasteboard()->setString(text); }

bool System::openURL(const std::string& url) {
  UIApplication* app = UIApplication::sharedApplication();
  if (app == nullptr) return false;
  // The system reports completion later; what is returned is the flag as it stands now.
  auto success = std::make_shared<bool>(false);
  // The handler holds its own share of the flag, so it may run after this method has returned and
  // still write to live memory.
  app->openURL_options_completionHandler(url, {}, [success](bool ok) { *success = ok; });
  return *success;
}

}  // namespace qn
