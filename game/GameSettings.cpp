/*
 * Reads the game's settings from a JSON file in the bundle's resource directory, laid over the
 * defaults of a fresh settings object. Failures are soft: an unreadable or malformed file yields
 * the defaults, and each key is read on its own, so one wrong type leaves the others intact.
 */
#include "game/GameSettings.h"

#include <fstream>
#include <sstream>

#include <rapidjson/document.h>

#include "base/Log.h"
#include "foundation/NSBundle.h"

namespace qn {
namespace game {

const char* GameSettings::fileName() { return "game-settings.json"; }

namespace {

void readString(const rapidjson::Value& obj, const char* key, std::string& out) {
  auto it = obj.FindMember(key);
  if (it == obj.MemberEnd()) return;
  if (!it->value.IsString()) {
    QN_LOGW("%s: \"%s\" is not a string; the default is kept", GameSettings::fileName(), key);
    return;
  }
  // The explicit length keeps text after an embedded zero character, and the copy outlives the
  // JSON document.
  out.assign(it->value.GetString(), it->value.GetStringLength());
}

void readBool(const rapidjson::Value& obj, const char* key, bool& out) {
  auto it = obj.FindMember(key);
  if (it == obj.MemberEnd()) return;
  // Only true and false are accepted; 1 or "true" is logged and the default stays.
  if (!it->value.IsBool()) {
    QN_LOGW("%s: \"%s\" is not a boolean; the default is kept", GameSettings::fileName(), key);
    return;
  }
  out = it->value.GetBool();
}

}  // namespace

GameSettings GameSettings::load(const std::string& resourceDir) {
  GameSettings s;
  std::string path = resourceDir.empty() ? std::string(fileName()) : resourceDir + "/" + fileName();
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives the defaults without a log line.
  if (!in) return s;
  std::stringstream buf;
  buf << in.rdbuf();
  std::string text = buf.str();
  rapidjson::Document doc;
  doc.Parse(text.c_str(), text.size());
  // Valid JSON such as [1] is refused too, because the member lookups below need an object.
  if (doc.HasParseError() || !doc.IsObject()) {
    QN_LOGW("%s is not a JSON object; the default settings are used", fileName());
    return s;
  }
  readString(doc, "windowTitle", s.windowTitle);
  readString(doc, "scriptKey", s.scriptKey);
  readBool(doc, "debuggerEnabled", s.debuggerEnabled);
  readString(doc, "siteId", s.siteId);
  readString(doc, "appKey", s.appKey);
  readString(doc, "appNumber", s.appNumber);
  readString(doc, "adAppId", s.adAppId);
  readString(doc, "rewardSlotId", s.rewardSlotId);
  readString(doc, "productPrefix", s.productPrefix);
  return s;
}

GameSettings GameSettings::loadFromMainBundle() { return load(foundation::NSBundle::mainBundle()->resourcePath()); }

}  // namespace game
}  // namespace qn
