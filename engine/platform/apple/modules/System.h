#pragma once
#include "platform/interfaces/modules/ISystem.h"

namespace qn {

class System : public ISystem {
 public:
  OSType getOSType() const override { return OSType::IPHONE; }
  std::string getDeviceModel() const override;
  LanguageType getCurrentLanguage() const override;
  std::string getCurrentLanguageCode() const override;
  std::string getSystemVersion() const override;
  void copyTextToClipboard(const std::string& text) override;
  bool openURL(const std::string& url) override;

  // The language index of a preferred-language entry ("nb-NO" -> 13); 0 for codes outside the table.
  static LanguageType languageForCode(const std::string& entry);
};

}  // namespace qn
