/*
 * Turns named script messages into SDK calls and SDK callbacks into named replies. Launch runs the
 * service objects first, then installs a callback that leads to handleScriptMessage, which picks
 * the method. The helpers at the top turn JSON arguments into text dictionaries and build the
 * replies as pretty JSON. Replies are queued through replyToScript, except login's, which queues
 * its own block. An ad request loads an ad with this object as its delegate, and the load callback
 * shows it. The _alive token goes away with the object, so callbacks holding a weak reference can
 * tell that it is gone.
 */
#include "game/SDKWrapper.h"

#include <cctype>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "base/Log.h"
#include "foundation/NSBundle.h"
#include "platform/apple/JsbBridge.h"
#include "sdk/AccountSDK.h"
#include "uikit/UIKit.h"

namespace qn {
namespace game {

namespace {

// Owning pointer: set by shared(), and cleared by destroyShared() and by the destructor of the
// instance it points to.
SDKWrapper* gShared = nullptr;

// Kept as text because getConfigMap compares it with the product text from the script, character
// by character.
const char* const kPrices[] = {"1", "3", "6", "8", "12", "18", "30", "68", "98", "128", "198", "328", "648"};

// A number as the platform's number objects describe themselves: the shortest text that reads back.
std::string describeDouble(double v) {
  char buf[64];
  // Tries more digits until the text reads back as the same double: 12.5 gives "1e+01", then "12",
  // then "12.5", which stops the loop. Seventeen digits are enough for any finite double, so the
  // last try needs no fallback.
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof(buf), "%.*g", precision, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return buf;
}

std::string compactJson(const rapidjson::Value& v) {
  rapidjson::StringBuffer sb;
  rapidjson::Writer<rapidjson::StringBuffer> w(sb);
  v.Accept(w);
  return std::string(sb.GetString(), sb.GetSize());
}

// A value formatted with "%@": strings as they are, numbers as numbers, a missing value "(null)".
std::string describe(const rapidjson::Value* v) {
  // A missing member and an explicit JSON null stay distinguishable: "(null)" here, "<null>"
  // below.
  if (v == nullptr) return "(null)";
  if (v->IsString()) return std::string(v->GetString(), v->GetStringLength());
  if (v->IsBool()) return v->GetBool() ? "1" : "0";
  if (v->IsNull()) return "<null>";
  // Integers are taken before the double branch, which could not hold each one above 2^53 exactly.
  // The unsigned branch then only sees values too large for int64.
  if (v->IsInt64()) return std::to_string(v->GetInt64());
  if (v->IsUint64()) return std::to_string(v->GetUint64());
  if (v->IsNumber()) return describeDouble(v->GetDouble());
  return compactJson(*v);
}

// The result points into the document, so it must not outlive it. obj must be a JSON object, which
// the callers check first.
const rapidjson::Value* member(const rapidjson::Value& obj, const char* key) {
  auto it = obj.FindMember(key);
  return it == obj.MemberEnd() ? nullptr : &it->value;
}

// The text's leading integer, as the platform's intValue reads it: optional blanks and sign, then digits;
// 0 when there are none; clamped to the int range.
long long leadingInt(const std::string& text) {
  // Parsing stops at the first character that is not a digit: "6.5" gives 6, " -12x" gives -12 and
  // "(null)" gives 0.
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    // Stops before long text can overflow the long long. The bound is INT_MAX + 1 so that
    // 2147483648 can still become INT_MIN after negation; anything larger is clamped below.
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  return value;
}

bool isValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    // The lead byte decides how many continuation bytes follow, n. 0xC0 and 0xC1 could only begin
    // overlong forms of ASCII, and lead bytes above 0xF4 would pass U+10FFFF, so both are refused.
    if (c < 0x80) {
      n = 0;
    } else if ((c & 0xE0) == 0xC0 && c >= 0xC2) {
      n = 1;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
    } else if ((c & 0xF8) == 0xF0 && c <= 0xF4) {
      n = 3;
    } else {
      return false;
    }
    // The last continuation byte sits at i + n, so this refuses text cut off inside a character
    // and keeps the loop below within the string.
    if (n > 0 && i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n + 1;
  }
  return true;
}

void appendJsonString(std::string& out, const std::string& s) {
  out += '"';
  for (char ch : s) {
    // Unsigned, so the bytes of multi-byte UTF-8 characters compare as 0x80 and up and are copied
    // through instead of being taken for control characters.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '/':
        out += "\\/";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof(buf), "\\u%04x", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

std::string prettyJson(const GlueDictionary& dict) {
  // An empty dictionary still gives an object, so its text differs from the empty string
  // converDictToJson returns on failure.
  if (dict.empty()) return "{\n\n}";
  std::string out = "{\n";
  for (size_t i = 0; i < dict.size(); ++i) {
    out += "  ";
    appendJsonString(out, dict[i].first);
    out += " : ";
    appendJsonString(out, dict[i].second);
    out += i + 1 < dict.size() ? ",\n" : "\n";
  }
  out += "}";
  return out;
}

// Masks a copy for logging; the caller's dictionary keeps the real values that go to the script.
GlueDictionary redacted(const GlueDictionary& dict) {
  GlueDictionary copy = dict;
  for (auto& kv : copy) {
    if (SDKWrapper::isSecretKey(kv.first)) kv.second = "<redacted>";
  }
  return copy;
}

std::string describeForLog(const SDKDictionary& dict) {
  std::string out = "{";
  for (const auto& kv : dict) {
    out += "\n    " + kv.first + " = " + (SDKWrapper::isSecretKey(kv.first) ? std::string("<redacted>") : kv.second) + ";";
  }
  out += dict.empty() ? "}" : "\n}";
  return out;
}

// Each key is set even when the script left its field out: a numeric level 12 becomes "12", an
// absent one "(null)". obj must be an object.
SDKDictionary roleInfoFrom(const rapidjson::Value& obj) {
  SDKDictionary info;
  info[kAccountSDKRoleId] = describe(member(obj, "roleid"));
  info[kAccountSDKRoleName] = describe(member(obj, "rolename"));
  info[kAccountSDKRoleLevel] = describe(member(obj, "level"));
  info[kAccountSDKVipLevel] = describe(member(obj, "vip"));
  info[kAccountSDKServerCode] = describe(member(obj, "sid"));
  info[kAccountSDKServerName] = describe(member(obj, "sname"));
  return info;
}

bool parseObject(const std::string& json, rapidjson::Document& doc) {
  doc.Parse(json.c_str(), json.size());
  return !doc.HasParseError() && doc.IsObject();
}

}  // namespace

// Exact, case-sensitive match. Both log helpers, redacted and describeForLog, rely on it, so a new
// sensitive key has to be added here to be masked by them.
bool SDKWrapper::isSecretKey(const std::string& key) { return key == "uid" || key == "sessionid"; }

SDKWrapper* SDKWrapper::shared() {
  if (gShared == nullptr) {
    // Made once; a raise leaves no instance behind.
    auto* created = new SDKWrapper(foundation::NSBundle::mainBundle()->resourcePath(), GameSettings::loadFromMainBundle());
    gShared = created;
  }
  return gShared;
}

void SDKWrapper::destroyShared() {
  delete gShared;
  gShared = nullptr;
}

SDKWrapper::SDKWrapper(const std::string& resourceDir, GameSettings settings)
    : _settings(std::move(settings)), _alive(std::make_shared<int>(0)) {
  // Reads _settings, since the settings parameter has been moved from. With a prefix of "p.", the
  // price "6" maps to "p.6".
  for (const char* price : kPrices) _configMap.emplace_back(price, _settings.productPrefix + price);
  loadSDKClass(resourceDir);
}

SDKWrapper::~SDKWrapper() {
  // The ad is shared and may outlive this object, so it must drop its raw delegate pointer before
  // the wrapper goes.
  if (_rewardedVideoAd) _rewardedVideoAd->setDelegate(nullptr);
  _rewardedVideoAd.reset();
  // An instance constructed directly leaves the shared one alone.
  if (gShared == this) gShared = nullptr;
}

// Builds the list in a local vector and installs it only once each class was found, so a raise
// leaves _serviceInstances as it was. An empty array is accepted and gives no services.
void SDKWrapper::loadSDKClass(const std::string& resourceDir) {
  QN_LOGI("oc ——————这是一条日志信息 loadSDKClass");
  std::ifstream in(resourceDir + "/service.json", std::ios::binary);
  if (!in) throw GlueException("NSInvalidArgumentException", "data parameter is nil");
  std::stringstream buf;
  buf << in.rdbuf();
  const std::string text = buf.str();
  rapidjson::Document doc;
  doc.Parse(text.c_str(), text.size());
  // Unparsable text, a root that is not an object and a missing member all become null here, and
  // so raise the same exception.
  const rapidjson::Value* list = (!doc.HasParseError() && doc.IsObject()) ? member(doc, "serviceClasses") : nullptr;
  if (list == nullptr || !list->IsArray()) throw GlueException("JSON Exception", "serviceClasses not found");
  std::vector<std::unique_ptr<SDKService>> instances;
  for (const auto& entry : list->GetArray()) {
    std::string name = describe(&entry);
    size_t dot = name.rfind('.');
    // Only the part after the last dot is looked up, so "Module.LifecycleLogService" finds
    // "LifecycleLogService".
    std::string className = dot == std::string::npos ? name : name.substr(dot + 1);
    std::unique_ptr<SDKService> service = SDKServiceRegistry::create(className);
    if (!service) throw GlueException("Cass Exception", "class '" + className + "' not found");
    instances.push_back(std::move(service));
  }
  _serviceInstances = std::move(instances);
}

bool SDKWrapper::application_didFinishLaunchingWithOptions(UIApplication* application,
                                                           const UIApplicationLaunchOptions& options) {
  QN_LOGI("oc ——————这是一条日志信息 application：didFinishLaunchingWithOptions");
  // The services' return values are ignored; launch reports true whatever they answer.
  for (auto& s : _serviceInstances) s->application_didFinishLaunchingWithOptions(application, options);
  QN_LOGI("oc ——————这是一条日志信息   响应  js 消息");
  // The bridge's callback captures a raw this, so it also carries a weak token and tests it before
  // touching the object. A strong reference would keep the token alive and defeat the test.
  std::weak_ptr<int> alive = _alive;
  JsbBridge::sharedInstance()->setCallback([this, alive](const PlatformString& name, const PlatformString& arg) {
    if (alive.expired()) return;
    // Text that was not UTF-8 arrives as nil: such a name matches no message, such an argument no JSON.
    handleScriptMessage(name.value_or("(null)"), arg.value_or("(null)"));
  });
  return true;
}

// Generates one forwarder per callback. The method name serves as the definition, the log text and
// the call on each service, so SDKService must declare a virtual of the same name.
#define QN_GLUE_FORWARD(method)                                  \
  void SDKWrapper::method(UIApplication* application) {          \
    QN_LOGI("oc ——————这是一条日志信息 " #method);               \
    for (auto& s : _serviceInstances) s->method(application);    \
  }
QN_GLUE_FORWARD(applicationDidBecomeActive)
QN_GLUE_FORWARD(applicationWillResignActive)
QN_GLUE_FORWARD(applicationDidEnterBackground)
QN_GLUE_FORWARD(applicationWillEnterForeground)
QN_GLUE_FORWARD(applicationWillTerminate)
QN_GLUE_FORWARD(applicationDidReceiveMemoryWarning)
#undef QN_GLUE_FORWARD

void SDKWrapper::handleScriptMessage(const std::string& name, const std::string& arg) {
  QN_LOGI("oc ——————这是一条日志信息   响应  js 消息, 参数1: %s, 参数2: %s", name.c_str(), arg.c_str());
  // Names are matched exactly; one that matches no branch is logged above and otherwise ignored,
  // with no reply.
  if (name == "sdkInit") {
    sdkInit();
  } else if (name == "login") {
    login();
  } else if (name == "enterGame") {
    enterGame(arg);
  } else if (name == "createRole") {
    createRole(arg);
  } else if (name == "levelUp") {
    levelUp(arg);
  } else if (name == "pay") {
    pay(arg);
  } else if (name == "TTRewardVideoAd") {
    QN_LOGI("[ js call sdk TTRewardVideoAd]");
    TTRewardVideoAd(arg);
  }
}

void SDKWrapper::replyToScript(const std::string& name, const std::string& arg) {
  // The strings are captured by value because the block can run after the caller's have gone.
  // Nothing of the wrapper is captured, so these replies need no _alive test.
  host::MainQueue::async([name, arg] { JsbBridge::sharedInstance()->sendToScript(name, arg); });
}

void SDKWrapper::sdkInit() {
  QN_LOGI("[ js call sdk init]");
  // The completion touches no member, and the empty argument means the message name alone tells
  // the script that initialisation finished.
  AccountSDK::shared()->initWithSiteId_appKey_aid(_settings.siteId, _settings.appKey, _settings.appNumber, [] {
    QN_LOGI("[ SDK Log ] 初始化成功");
    replyToScript("sdkInit", "");
  });
}

void SDKWrapper::login() {
  QN_LOGI("[ js call sdk login]");
  std::weak_ptr<int> alive = _alive;
  // Copied now so that the completion, which may come on another thread, reads no member.
  const std::string site = _settings.siteId;
  AccountSDK::shared()->loginWithSuccess([alive, site](const SDKDictionary& result) {
    QN_LOGI("[ SDK Log ] 登录成功 = %s", describeForLog(result).c_str());
    host::MainQueue::async([alive, site, result] {
      // Tested inside the queued block rather than in the completion, so a wrapper destroyed
      // between the two sends nothing.
      if (alive.expired()) return;
      auto find = [&result](const char* key) {
        auto it = result.find(key);
        return it == result.end() ? std::string("(null)") : it->second;
      };
      // The order here is the order in the JSON text. A key the SDK did not return is sent as
      // "(null)", not left out.
      GlueDictionary reply{{"uid", find("uid")}, {"site", site}, {"sessionid", find("sessionid")}};
      // Empty when a value is not UTF-8; the login message is still sent, with that empty text.
      std::string json = converDictToJson(reply);
      QN_LOGI("[ SDK Log ] 回传给游戏 = %s", prettyJson(redacted(reply)).c_str());
      JsbBridge::sharedInstance()->sendToScript("login", json);
    });
  });
}

// Shared path of the three role reports. Text that is not a JSON object gives an empty dictionary,
// but the event is still reported and the script still gets its reply once the SDK completes.
void SDKWrapper::roleEvent(const std::string& roleJson, int eventCode, const char* doneLog, const char* replyName) {
  SDKDictionary info = paraseGameJson(roleJson);
  // Both texts are copied into strings the completion owns, so it does not depend on the caller's
  // pointers.
  std::string done = doneLog;
  std::string reply = replyName;
  AccountSDK::shared()->reportRoleEvent(eventCode, info, [done, reply] {
    QN_LOGI("%s", done.c_str());
    replyToScript(reply, "");
  });
}

void SDKWrapper::enterGame(const std::string& roleJson) {
  roleEvent(roleJson, AccountSDKRoleEventEnterGame, "[ SDK Log ] 登录上报完成", "enterGame");
}
void SDKWrapper::createRole(const std::string& roleJson) {
  roleEvent(roleJson, AccountSDKRoleEventCreateRole, "[ SDK Log ] 创角上报完成", "createRole");
}
void SDKWrapper::levelUp(const std::string& roleJson) {
  roleEvent(roleJson, AccountSDKRoleEventLevelUp, "[ SDK Log ] 升级上报完成", "levelUp");
}

// An empty result means the text was unusable; an object that merely lacks fields comes back with
// "(null)" values instead.
SDKDictionary SDKWrapper::paraseGameJson(const std::string& json) {
  rapidjson::Document doc;
  if (!parseObject(json, doc)) return {};
  return roleInfoFrom(doc);
}

std::string SDKWrapper::converDictToJson(const GlueDictionary& dict) {
  // Checks all texts before building anything, so no partial JSON is returned. appendJsonString
  // copies high bytes unchanged and relies on this check.
  for (const auto& kv : dict) {
    if (!isValidUtf8(kv.first) || !isValidUtf8(kv.second)) {
      QN_LOGI("转换失败：%s", "Invalid string in JSON text (not UTF-8)");
      return "";
    }
  }
  std::string json = prettyJson(dict);
  QN_LOGI("转换成功：%s", prettyJson(redacted(dict)).c_str());
  return json;
}

// A text not in the table is returned unchanged, so a full product identifier passes straight
// through. With a prefix of "p.", "6" gives "p.6" and "7" gives "7".
std::string SDKWrapper::getConfigMap(const std::string& key) const {
  for (const auto& kv : _configMap) {
    if (kv.first == key) return kv.second;
  }
  return key;
}

void SDKWrapper::pay(const std::string& payJson) {
  QN_LOGI("pay gameJson:%s", payJson.c_str());
  rapidjson::Document doc;
  // Bad input ends here with only the log line above; no order is made and no message goes back.
  if (!parseObject(payJson, doc)) return;
  AccountSDKOrder order;
  order.roleInfo = roleInfoFrom(doc);
  order.orderId = describe(member(doc, "cd_order_id"));
  // A JSON number 6 and a string "6" both become "6", so either form finds its row in the product
  // table.
  const std::string product = describe(member(doc, "productid"));
  order.productDescription = describe(member(doc, "product_name"));
  // This text also sets the gold: "6" and "6.5" both give 60, since only the leading integer
  // counts, and a missing price gives 0.
  order.price = describe(member(doc, "money"));
  order.testFlag = describe(member(doc, "test"));
  order.extraInfo = describe(member(doc, "ext"));
  // 64-bit: a price near the int limit must not wrap into a negative amount of gold.
  order.gold = std::to_string(leadingInt(order.price) * 10);
  order.productId = getConfigMap(product);
  // The four outcomes are only logged; unlike login and the role events, a payment sends no
  // message to the script.
  AccountSDK::shared()->payWithOrder(
      order, [] { QN_LOGI("[ SDK Log ] 充值中"); }, [] { QN_LOGI("[ SDK Log ] 充值成功"); },
      [](const SDKError&) { QN_LOGI("[ SDK Log ] 充值失败"); }, [] { QN_LOGI("[ SDK Log ] 充值取消"); });
}

void SDKWrapper::TTRewardVideoAd(const std::string& json) {
  QN_LOGI("[SDK LOG] call TTRewardVideoAd");
  rapidjson::Document doc;
  // An argument that is not a JSON object loads no ad and sends no event.
  if (!parseObject(json, doc)) return;
  const std::string requested = describe(member(doc, "rewardVideo_CodeId"));
  QN_LOGD("rewarded video requested for %s; the configured slot is used", requested.c_str());
  loadRewardVideoAdWithSlotID(_settings.rewardSlotId);
}

void SDKWrapper::loadRewardVideoAdWithSlotID(const std::string& slotID) {
  // The old ad may still be held elsewhere; detaching it first keeps its late callbacks from being
  // reported as the new ad's.
  if (_rewardedVideoAd) _rewardedVideoAd->setDelegate(nullptr);
  RewardedVideoModel model;
  _rewardedVideoAd = RewardedVideoAd::create(slotID, model);
  if (!_rewardedVideoAd) return;
  // Set before loading starts, so that a callback made during loadAdData already finds its
  // delegate.
  _rewardedVideoAd->setDelegate(this);
  _rewardedVideoAd->loadAdData();
}

void SDKWrapper::showRewardVideoAd() {
  if (!_rewardedVideoAd) return;
  UIApplication* app = UIApplication::sharedApplication();
  // Without an application or key window, a null controller is passed on rather than dereferenced
  // here.
  UIWindow* key = app ? app->keyWindow() : nullptr;
  _rewardedVideoAd->showAdFromRootViewController(key ? key->rootViewController() : nullptr);
}

// The identifier is set before the start call so that the SDK starts with it. The completion
// captures nothing and only logs.
void SDKWrapper::setupAdSDK(const std::string& appID) {
  AdSDKConfiguration::configuration()->setAppID(appID);
  AdSDKManager::startWithAsyncCompletionHandler([](bool success, const SDKError* error) {
    if (success) {
      QN_LOGI("AdSDK init ok");
    } else {
      QN_LOGI("AdSDK init error:%s", error ? error->description.c_str() : "(null)");
    }
  });
}

// Ad events go out under their own message name, not the request's. Each callback sends its own
// event, so a script can get several for one ad, such as "skip" and "close".
void SDKWrapper::replyAdEvent(const char* value) {
  std::string json = converDictToJson(GlueDictionary{{"event", value}});
  replyToScript("TTRewardVideoAd-js", json);
}

void SDKWrapper::rewardedVideoAdDidLoad(RewardedVideoAd* ad) {
  QN_LOGI("rewarded video loaded: %s", describeForLog(ad->mediaExt()).c_str());
  // Loading and showing are one step for the script: the ad appears as soon as it has loaded, with
  // no message in between.
  showRewardVideoAd();
}

void SDKWrapper::rewardedVideoAd_didFailWithError(RewardedVideoAd* ad, const SDKError& error) {
  QN_LOGI("rewarded video failed to load: %s", describeForLog(ad->mediaExt()).c_str());
  QN_LOGI("error code : %ld , error message : %s", error.code, error.description.c_str());
  replyAdEvent("fail");
}

void SDKWrapper::rewardedVideoAdDidClose(RewardedVideoAd* /*ad*/) {
  QN_LOGI("rewarded video closed");
  replyAdEvent("close");
}

void SDKWrapper::rewardedVideoAdDidClickSkip(RewardedVideoAd* /*ad*/) {
  QN_LOGI("rewarded video skipped");
  replyAdEvent("skip");
}

void SDKWrapper::rewardedVideoAdDidPlayFinish_didFailWithError(RewardedVideoAd* /*ad*/, const SDKError* error) {
  QN_LOGI("rewarded video play finished%s", error ? " with an error" : "");
  // A playback that ends normally sends nothing here, since finishing is not yet a reward; that is
  // decided in the verify callback below.
  if (error != nullptr) replyAdEvent("fail");
}

// The only place that sends "award". An unverified reward sends the same "fail" as a load or
// playback error, so the script cannot tell these apart.
void SDKWrapper::rewardedVideoAdServerRewardDidSucceed_verify(RewardedVideoAd* ad, bool verify) {
  const RewardedVideoModel& model = ad->rewardedVideoModel();
  QN_LOGI("verify:%s rewardName:%s rewardMount:%ld", verify ? "true" : "false", model.rewardName.c_str(),
          model.rewardAmount);
  QN_LOGI("rewarded video server reward");
  // Only a reward the ad server verified is granted.
  replyAdEvent(verify ? "award" : "fail");
}

}  // namespace game
}  // namespace qn
