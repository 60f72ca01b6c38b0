#pragma once
#include <string>

#include "platform/interfaces/OSInterface.h"

namespace qn {

class ISystem : public OSInterface {
 public:
  enum class OSType : int { WINDOWS = 0, LINUX = 1, MAC = 2, ANDROID = 3, IPHONE = 4, IPAD = 5, OHOS = 6 };
  enum class LanguageType : int {
    ENGLISH = 0,
    CHINESE = 1,
    FRENCH = 2,
    ITALIAN = 3,
    GERMAN = 4,
    SPANISH = 5,
    DUTCH = 6,
    RUSSIAN = 7,
    KOREAN = 8,
    JAPANESE = 9,
    HUNGARIAN = 10,
    PORTUGUESE = 11,
    ARABIC = 12,
    NORWEGIAN = 13,
    POLISH = 14,
    TURKISH = 15,
    UKRAINIAN = 16,
    ROMANIAN = 17,
    BULGARIAN = 18,
    HINDI = 19,
  };

  virtual OSType getOSType() const = 0;
  virtual std::string getDeviceModel() const = 0;
  virtual LanguageType getCurrentLanguage() const = 0;
  virtual std::string getCurrentLanguageCode() const = 0;
  virtual std::string getSystemVersion() const = 0;
  // The two-letter code of getCurrentLanguage; "unknown" for an index outside the table.
  virtual std::string currentLanguageShortName() const;
  virtual void copyTextToClipboard(const std::string& text) = 0;
  virtual bool openURL(const std::string& url) = 0;

  // The code for a language index (the table behind currentLanguageShortName).
  static const char* languageShortName(int index);
};

}  // namespace qn
