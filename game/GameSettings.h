#pragma once
// The game's settings: window title, script key and debugger switch for the start-up, and the glue's
// identifiers for the account and ad services. Each has a default; the bundle's "game-settings.json" (a
// JSON object with the member names below) may replace any of them. The application key is a secret: it
// is never written to the log.
#include <string>

namespace qn {
namespace game {

struct GameSettings {
  std::string windowTitle{"Quarn"};
  std::string scriptKey{"Qw7TzLp3VkNd2HcY"};  // "scriptKey"
  bool debuggerEnabled{false};                 // "debuggerEnabled"

  std::string siteId{"tkrav_ios"};                         // "siteId"
  std::string appKey{"7f02d9a61c5be84f30e7a2c96b1d4f58"};  // "appKey": 32 lower-case hexadecimal digits
  std::string appNumber{"100000000000000017"};             // "appNumber": 18 decimal digits
  std::string adAppId{"5000546"};                          // "adAppId": 7 decimal digits
  std::string rewardSlotId{"950000001"};                   // "rewardSlotId": 9 decimal digits
  std::string productPrefix{"com.quarn.hello.gold"};       // "productPrefix"

  static const char* fileName();  // "game-settings.json"
  // Defaults, then the members of the settings file in resourceDir when it exists. A member of the wrong
  // type, or a file that is not a JSON object, is logged and leaves the defaults in place.
  static GameSettings load(const std::string& resourceDir);
  // The same from the main bundle.
  static GameSettings loadFromMainBundle();
};

}  // namespace game
}  // namespace qn
