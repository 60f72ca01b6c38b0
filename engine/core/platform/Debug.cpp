#include "core/platform/Debug.h"

#include <cstdio>
#include <typeinfo>

#include "base/Log.h"

namespace qn {
namespace debug {

namespace {

constexpr const char* kSourceUnit = "core/platform/Debug";

std::string& helpPage() {
  // By default the project's own page of the numbered messages, docs/ERRORS.md (each number is an anchor
  // there), which says what each means and what to do.
  static std::string url = "docs/ERRORS.md";
  return url;
}

struct KindInfo {
  const char* word;
  LogLevel level;
};

KindInfo kindInfo(MessageKind kind) {
  switch (kind) {
    case MessageKind::LOG: return {"log", LogLevel::DEBUG};
    case MessageKind::WARN: return {"warn", LogLevel::WARN};
    case MessageKind::ERROR: return {"error", LogLevel::ERROR};
    case MessageKind::ASSERT:
    default: return {"assert", LogLevel::FATAL};
  }
}

// Converts one argument; false for a type outside the supported set.
bool argToString(const std::any& arg, std::string* out) {
  const std::type_info& t = arg.type();
  if (t == typeid(std::string)) {
    *out = std::any_cast<const std::string&>(arg);
  } else if (t == typeid(int)) {
    *out = std::to_string(std::any_cast<int>(arg));
  } else if (t == typeid(unsigned int)) {
    *out = std::to_string(std::any_cast<unsigned int>(arg));
  } else if (t == typeid(float)) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%f", static_cast<double>(std::any_cast<float>(arg)));
    *out = buf;
  } else if (t == typeid(const char*) || t == typeid(char*)) {
    const char* s = t == typeid(char*) ? std::any_cast<char*>(arg) : std::any_cast<const char*>(arg);
    *out = s != nullptr ? s : "";
  } else {
    return false;
  }
  return true;
}

}  // namespace

void setHelpPageUrl(const std::string& url) { helpPage() = url; }
const std::string& getHelpPageUrl() { return helpPage(); }

std::string formatMessageById(MessageKind kind, uint32_t id) {
  char buf[1024];
  std::snprintf(buf, sizeof(buf), "%s %d, please go to %s#%d to see details.", kindInfo(kind).word,
                static_cast<int>(id), helpPage().c_str(), static_cast<int>(id));
  return buf;
}

void printFormatted(MessageKind kind, const std::string& message, const std::any* args, size_t count) {
  std::string text = message;
  const KindInfo info = kindInfo(kind);
  for (size_t k = 0; k < count; ++k) {
    std::string value;
    if (!argToString(args[k], &value)) {
      if (logEnabled(LogLevel::ERROR)) {
        QN_LOG_ERROR_AT(kSourceUnit, __LINE__, "DebugInfos: unsupport params data type: '%s'", args[k].type().name());
        QN_LOG_ERROR_MORE_AT(kSourceUnit, __LINE__, " fmt: \"%s\", parameter index: %d", message.c_str(),
                             static_cast<int>(k + 1));
      }
      return;
    }
    const size_t pos = text.find('%');
    const bool placeholder = pos != std::string::npos && pos + 1 < text.size() &&
                             (text[pos + 1] == 'd' || text[pos + 1] == 'f' || text[pos + 1] == 's');
    if (placeholder) {
      text.replace(pos, 2, value);
    } else {
      text += ' ';
      text += value;
    }
  }
  // Errors and failed assertions (ERROR and FATAL lines) are failures the log counts; warnings and notes are not.
  log(info.level, "%s %s", info.word, text.c_str());
}

}  // namespace debug
}  // namespace qn
