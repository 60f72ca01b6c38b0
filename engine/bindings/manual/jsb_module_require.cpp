// `require`, `requireModule` and the module cache.
#include <cctype>
#include <cstring>
#include <unordered_map>

#include <v8-exception.h>
#include <v8-message.h>

#include "bindings/manual/jsb_global.h"
#include "bindings/manual/jsb_global_init.h"
#include "bindings/manual/jsb_global_internal.h"
#include "base/Log.h"
#include "platform/FileUtils.h"

namespace {

std::unordered_map<std::string, se::Value>& moduleCache() {
  static std::unordered_map<std::string, se::Value> cache;
  return cache;
}

bool endsWith(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Reports a refused or missing script the way the engine reports a missing file: an Error made natively
// (the name never becomes script source), handed to the uncaught-exception report.
void reportMissingScript(const std::string& path) {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  v8::Isolate* isolate = engine->getIsolate();
  v8::HandleScope scope(isolate);
  std::string message = "Failed to require file '" + path + "', not found!";
  v8::Local<v8::String> text;
  if (!v8::String::NewFromUtf8(isolate, message.c_str(), v8::NewStringType::kNormal,
                               static_cast<int>(message.size()))
           .ToLocal(&text)) {
    return;
  }
  v8::Local<v8::Message> report = v8::Exception::CreateMessage(isolate, v8::Exception::Error(text));
  se::logWithTag(1, "E/", "ScriptEngine::evalString catch exception:\n");
  if (!report.IsEmpty()) engine->onMessage(report);
  se::logWithTag(1, "E/", "ScriptEngine::evalString script %s, failed!\n", "(no filename)");
}

bool require(se::State& s) {
  const auto& args = s.args();
  if (args.empty() || !args[0].isString()) {
    qn::jsbrt::argumentError(__LINE__, "require", "path is invalid!");
    return false;
  }
  const std::string& path = args[0].toString();
  se::HandleScopeGuard scope;
  // The confinement check resolves the name; the script runs (and is named in its errors) under the name
  // it was given, which resolves to the same file through the same search paths.
  if (qn::jsbrt::resolveScriptName(path).empty()) {
    reportMissingScript(path);
    return false;
  }
  return se::ScriptEngine::getInstance()->runScript(path, &s.rval());
}
SE_BIND_FUNC(require)

bool moduleRequire(se::State& s) {
  const auto& args = s.args();
  if (args.empty() || !args[0].isString()) {
    qn::jsbrt::argumentError(__LINE__, "moduleRequire", "path is invalid!");
    return false;
  }
  std::string dir;
  if (args.size() > 1 && args[1].isString()) dir = args[1].toString();
  return doModuleRequire(args[0].toString(), &s.rval(), dir);
}
SE_BIND_FUNC(moduleRequire)

}  // namespace

namespace qn {
namespace jsbrt {

void clearModuleCache() { moduleCache().clear(); }

std::string resolveScriptName(const std::string& name) {
  qn::FileUtils* fu = qn::FileUtils::getInstance();
  if (fu == nullptr) return {};
  std::string resolved = fu->fullPathForUntrustedFilename(name);
  if (!resolved.empty()) return resolved;
  const std::string twin = qn::jsbEncryptedTwinPath(name);
  const std::string twinResolved = fu->fullPathForUntrustedFilename(twin);
  if (twinResolved.empty()) return {};
  // The script's place is the twin's, with the name's own extension: the stem the twin shares with the name
  // ends in the twin's directory, and the extension may not step out of it. A name whose last '.' starts
  // ".." or "../x" would otherwise turn a twin "..jsc" into a path above the roots.
  const size_t stemLength = twin.size() - 4;
  const size_t dirEnd = twinResolved.rfind('/');
  if (dirEnd == std::string::npos) return {};
  const std::string candidate = twinResolved.substr(0, twinResolved.size() - 4) + name.substr(stemLength);
  const std::string inDir = candidate.substr(dirEnd + 1);
  size_t start = 0;
  while (start <= inDir.size()) {
    size_t slash = inDir.find('/', start);
    size_t end = slash == std::string::npos ? inDir.size() : slash;
    const size_t len = end - start;
    const bool dots = (len == 1 && inDir[start] == '.') || (len == 2 && inDir.compare(start, 2, "..") == 0);
    if (len == 0 || dots) {
      QN_LOGW("FileUtils: refused a path outside the resource roots: %s", name.c_str());
      return {};
    }
    if (slash == std::string::npos) break;
    start = end + 1;
  }
  return candidate;
}

bool registerRequire(se::Object* global) {
  global->defineFunction("require", _SE(require));
  global->defineFunction("requireModule", _SE(moduleRequire));
  return true;
}

// Every requireModule( call whose preceding character is not a letter or digit (or that starts the
// text) gets the module directory as an extra argument; the argument ends at the first ')' on the same
// line. A linear scan: no regular expression, no recursion over the text.
std::string rewriteRequireModuleCalls(const std::string& text) {
  static const char kCall[] = "requireModule(";
  const size_t callLength = sizeof(kCall) - 1;
  std::string out;
  out.reserve(text.size() + 64);
  size_t copied = 0;   // text before this is in `out`
  size_t search = 0;   // where the next match may start
  size_t k = text.find(kCall, search);
  while (k != std::string::npos) {
    bool prefixOk = (k == 0) || (k - 1 >= search && !std::isalnum(static_cast<unsigned char>(text[k - 1])));
    if (prefixOk) {
      size_t argStart = k + callLength;
      size_t close = argStart;
      while (close < text.size() && text[close] != ')' && text[close] != '\n' && text[close] != '\r') ++close;
      if (close < text.size() && text[close] == ')') {
        out.append(text, copied, k - copied);
        out.append(kCall);
        out.append(text, argStart, close - argStart);
        out.append(", currentScriptDir)");
        copied = close + 1;
        search = close + 1;
        k = text.find(kCall, search);
        continue;
      }
    }
    k = text.find(kCall, k + 1);
  }
  out.append(text, copied, std::string::npos);
  return out;
}

}  // namespace jsbrt
}  // namespace qn

bool doModuleRequire(const std::string& path, se::Value* ret, const std::string& prevScriptFileDir) {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  qn::FileUtils* fu = qn::FileUtils::getInstance();
  if (engine == nullptr || !engine->isValid() || fu == nullptr) return false;
  const se::FileOperationDelegate& delegate = engine->getFileOperationDelegate();
  if (!delegate.isValid()) return false;
  se::HandleScopeGuard scope;

  std::string suffixed = endsWith(path, ".js") ? path : path + ".js";
  std::string resolved = qn::jsbrt::resolveScriptName(suffixed);
  std::string text = resolved.empty() ? std::string() : delegate.onGetStringFromFile(resolved);
  std::string fullPath;
  if (text.empty() && !prevScriptFileDir.empty()) {
    std::string candidate = prevScriptFileDir;
    if (candidate.back() != '/') candidate += "/";
    candidate += path;
    if (fu->isDirectoryExist(candidate)) {
      if (candidate.back() != '/') candidate += "/";
      candidate += "index.js";
    } else if (!endsWith(path, ".js")) {
      candidate += ".js";
    }
    std::string checked = qn::jsbrt::resolveScriptName(candidate);
    if (!checked.empty()) {
      fullPath = delegate.onGetFullPath(checked);
      text = delegate.onGetStringFromFile(fullPath);
    }
  } else if (!resolved.empty()) {
    fullPath = delegate.onGetFullPath(resolved);
  }
  if (text.empty()) {
    se::logWithTag(1, "E/", "doModuleRequire %s, buffer is empty!\n", path.c_str());
    return false;
  }

  auto& cache = moduleCache();
  auto hit = cache.find(fullPath);
  if (hit != cache.end()) {
    if (ret != nullptr) *ret = hit->second;
    return true;
  }

  std::string moduleDir = fu->getFileDir(fullPath);
  // The module becomes the body of a function; its directory is passed as an argument, never pasted
  // into the source.
  std::string source =
      "(function(currentScriptDir){ window.module = window.module || {}; var exports = window.module.exports = {}; ";
  source += qn::jsbrt::rewriteRequireModuleCalls(text);
  source += "\nwindow.module.exports = window.module.exports || exports;\n})";

  std::string fileName = fullPath;
  size_t app = fullPath.find(".app");
  if (app != std::string::npos) fileName = fullPath.substr(std::min(fullPath.size(), app + 5));

  bool ok = false;
  se::Value wrapper;
  if (engine->evalString(source.c_str(), static_cast<uint32_t>(source.size()), &wrapper, fileName.c_str()) &&
      wrapper.isObject() && wrapper.toObject()->isFunction()) {
    se::ValueArray callArgs;
    callArgs.emplace_back(moduleDir);
    // The module runs inside its own try-catch, as evaluated text would: its error is reported here and
    // does not escape into the caller.
    v8::TryCatch tryCatch(engine->getIsolate());
    ok = wrapper.toObject()->call(callArgs, nullptr);
    if (tryCatch.HasCaught()) {
      se::logWithTag(1, "E/", "ScriptEngine::evalString catch exception:\n");
      if (!tryCatch.Message().IsEmpty()) engine->onMessage(tryCatch.Message());
      se::logWithTag(1, "E/", "ScriptEngine::evalString script %s, failed!\n", fileName.c_str());
      ok = false;
    }
  }

  se::Object* global = engine->getGlobalObject();
  se::Value module;
  if (ok && global->getProperty("module", &module) && module.isObject()) {
    se::Value exports;
    if (module.toObject()->getProperty("exports", &exports) && !exports.isUndefined()) {
      if (ret != nullptr) *ret = exports;
      cache[fullPath] = exports;
    } else {
      cache[fullPath] = se::Value::Undefined;
    }
    module.toObject()->setProperty("exports", se::Value::Undefined);
  } else {
    cache[fullPath] = se::Value::Undefined;
  }
  return ok;
}
