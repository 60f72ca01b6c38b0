// The game's JSON inputs: role reports from script (enter game, create role, level up), the replies the glue
// builds from SDK results for script (login and pay), and the bundle's "game-settings.json". The first byte
// picks one; the rest is the text (for replies: keys and values separated by zero bytes).
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "FuzzSupport.h"
#include "base/Log.h"
#include "game/GameSettings.h"
#include "game/SDKWrapper.h"

namespace fs = std::filesystem;

namespace {

// Scratch directory made once in QuarnFuzzInitialize. settings() writes its file there, and the
// exit handler removes the directory.
std::string gScratch;
// Log lines collected by the sink since the last clear. reply() clears it before each conversion,
// so that it holds the lines of that one call.
std::vector<std::string> gLog;

// True only for text that parses and whose root is an object: "[1,2]" parses but gives false. The
// parsed document stays with the caller, which reads the members from it.
bool isObject(const std::string& text, rapidjson::Document* doc) {
  doc->Parse(text.c_str(), text.size());
  return !doc->HasParseError() && doc->IsObject();
}

void role(const std::string& text) {
  rapidjson::Document doc;
  const bool object = isObject(text, &doc);
  const auto info = qn::game::SDKWrapper::paraseGameJson(text);
  // Both sides are booleans, so != demands that exactly one holds: an object with a non-empty
  // result, or a non-object with an empty one.
  qn::fuzz::check(info.empty() != object, "role: an object gives the role keys, anything else nothing");
  // The count does not depend on the input's members, so even "{}" must give six keys.
  if (object) qn::fuzz::check(info.size() == 6, "role: six role keys");
}

// Builds a dictionary from the text, converts it to JSON, reads that back member by member, then
// converts a masked copy to compare what the two calls logged.
void reply(const std::string& text) {
  qn::game::GlueDictionary dict;
  std::vector<std::string> parts;
  size_t start = 0;
  // With <= a text ending in a zero byte still yields a final empty part: "a", zero gives "a" and
  // "". At most 64 parts are taken, which makes 32 pairs.
  while (start <= text.size() && parts.size() < 64) {
    size_t zero = text.find('\0', start);
    parts.push_back(text.substr(start, zero == std::string::npos ? std::string::npos : zero - start));
    if (zero == std::string::npos) break;
    start = zero + 1;
  }
  // Parts pair up as key, value, key, value. An odd part at the end has no partner and is left
  // out.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) dict.emplace_back(parts[i], parts[i + 1]);
  gLog.clear();
  const std::string json = qn::game::SDKWrapper::converDictToJson(dict);
  if (json.empty()) return;  // a text that is not UTF-8 (logged)
  rapidjson::Document doc;
  qn::fuzz::check(isObject(json, &doc), "reply: not a JSON object", json);
  // The dictionary is a list of pairs that may repeat a key, so repeated keys must come out as
  // separate members, not merged.
  qn::fuzz::check(doc.MemberCount() == dict.size(), "reply: member count");
  size_t i = 0;
  // Walks both sequences in step, so the order of the members must match as well as their content.
  for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it, ++i) {
    qn::fuzz::check(it->value.IsString(), "reply: a value that is not text");
    qn::fuzz::check(std::string(it->name.GetString(), it->name.GetStringLength()) == dict[i].first &&
                        std::string(it->value.GetString(), it->value.GetStringLength()) == dict[i].second,
                    "reply: a member changed", dict[i].first);
  }
  // Secrets never reach the log in clear: the log mentions a secret's value no more often than it does when
  // the secret is replaced by another value (other entries and the JSON syntax may spell it by chance).
  const std::vector<std::string> withSecrets = gLog;
  // Same keys in the same order with only the secret values replaced, so the two logs differ just
  // where a secret's value has an influence.
  qn::game::GlueDictionary masked = dict;
  for (auto& kv : masked)
    if (qn::game::SDKWrapper::isSecretKey(kv.first)) kv.second = "\x01masked\x01";
  gLog.clear();
  (void)qn::game::SDKWrapper::converDictToJson(masked);
  // Stepping on by one character counts overlapping hits too: "aaaa" occurs twice in "aaaaa".
  auto count = [](const std::vector<std::string>& lines, const std::string& part) {
    size_t n = 0;
    for (const auto& line : lines)
      for (size_t at = line.find(part); at != std::string::npos; at = line.find(part, at + 1)) ++n;
    return n;
  };
  for (const auto& kv : dict) {
    // Values under four characters are skipped, as they would turn up in log text by coincidence.
    if (!qn::game::SDKWrapper::isSecretKey(kv.first) || kv.second.size() < 4) continue;
    // A value that also stands under a non-secret key is logged in both runs and cancels out. Only
    // extra occurrences in the first run fail.
    qn::fuzz::check(count(withSecrets, kv.second) <= count(gLog, kv.second), "reply: a secret was logged", kv.second);
  }
}

void settings(const std::string& text) {
  {
    // The enclosing braces close the stream, and so flush it, before load() opens the file.
    std::ofstream out(gScratch + "/" + qn::game::GameSettings::fileName(), std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  // A default-constructed object supplies the values expected for members that are absent or of
  // the wrong type.
  const qn::game::GameSettings defaults;
  const qn::game::GameSettings s = qn::game::GameSettings::load(gScratch);
  // Removed rather than truncated next time: truncating a freshly written file makes the file system flush it.
  std::error_code ec;
  fs::remove(gScratch + "/" + qn::game::GameSettings::fileName(), ec);
  rapidjson::Document doc;
  const bool object = isObject(text, &doc);
  // Works out the expected value independently of load(): the member's text if the root is an
  // object and the member is a string, otherwise the default. A number such as "siteId":5
  // therefore expects the default.
  auto expect = [&](const char* key, const std::string& got, const std::string& fallback) {
    std::string want = fallback;
    if (object) {
      auto it = doc.FindMember(key);
      if (it != doc.MemberEnd() && it->value.IsString()) want.assign(it->value.GetString(), it->value.GetStringLength());
    }
    qn::fuzz::check(got == want, "settings: member read wrongly", key);
  };
  expect("windowTitle", s.windowTitle, defaults.windowTitle);
  expect("scriptKey", s.scriptKey, defaults.scriptKey);
  expect("siteId", s.siteId, defaults.siteId);
  expect("appKey", s.appKey, defaults.appKey);
  expect("appNumber", s.appNumber, defaults.appNumber);
  expect("adAppId", s.adAppId, defaults.adAppId);
  expect("rewardSlotId", s.rewardSlotId, defaults.rewardSlotId);
  expect("productPrefix", s.productPrefix, defaults.productPrefix);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  gLog.clear();
  // The remainder picks the reader: a first byte of 0, 3 or 6 gives role, 1, 4 or 7 reply, and 2,
  // 5 or 8 settings.
  switch (data[0] % 3) {
    case 0: role(text); break;
    case 1: reply(text); break;
    default: settings(text); break;
  }
  return 0;
}

extern "C" int QuarnFuzzInitialize(int*, char***) {
  // The line is copied into a string, so gLog does not depend on the logger's buffer after the
  // call.
  qn::setLogSink([](qn::LogLevel, const char* line) { gLog.emplace_back(line); });
  // mkdtemp overwrites the X characters in place, so the path must be in a writable string.
  std::string pattern = (fs::temp_directory_path() / "quarn-fuzz-game-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  gScratch = pattern;
  // Registered after gScratch was constructed, so it runs before that string is destroyed. The
  // error_code overload keeps a failed removal from throwing during exit.
  atexit([] {
    std::error_code ec;
    fs::remove_all(gScratch, ec);
  });
  return 0;
}

extern "C" void QuarnFuzzWriteSeeds(const char* dir) {
  using qn::fuzz::writeSeed;
  writeSeed(dir, "role", std::string(1, '\0') +
                             R"({"roleid":"r1","rolename":"Ann","level":12,"vip":0,"sid":3,"sname":"S\u00e9rver"})");
  writeSeed(dir, "pay", std::string(1, '\0') +
                            R"({"cd_order_id":"o-1","productid":"6","product_name":"gold","money":"2147483647","test":1,"ext":{"a":[1,2.5e300,null,true]}})");
  writeSeed(dir, "reply", std::string(1, '\x01') + std::string("uid\0secret-uid-42\0sessionid\0sess1234\0status\0\"ok\"\n\x01", 48));
  writeSeed(dir, "settings", std::string(1, '\x02') +
                                 R"({"windowTitle":"T","scriptKey":"k","debuggerEnabled":true,"siteId":5,"appKey":"0123456789abcdef0123456789abcdef"})");
  writeSeed(dir, "settings-not-object", std::string(1, '\x02') + "[1,2]");
}
