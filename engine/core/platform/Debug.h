#pragma once
// Numbered engine messages: "<word> <id>, please go to <help page>#<id> to see details.", optionally
// followed by values. They are written whatever the global log level is.
#include <any>
#include <cstdint>
#include <string>

namespace qn {
namespace debug {

enum class MessageKind : int32_t { LOG = 1, ASSERT = 2, WARN = 3, ERROR = 4 };

// The help page the messages point to. Set once at start-up, before messages are issued from threads.
void setHelpPageUrl(const std::string& url);
const std::string& getHelpPageUrl();

std::string formatMessageById(MessageKind kind, uint32_t id);

// Arguments are std::string, int, unsigned int, float or const char*; any other type stops the message
// and logs an error instead.
void printFormatted(MessageKind kind, const std::string& message, const std::any* args, size_t count);

template <typename... Args>
void logById(MessageKind kind, uint32_t id, const Args&... args) {
  const std::string msg = formatMessageById(kind, id);
  if constexpr (sizeof...(Args) == 0) {
    printFormatted(kind, msg, nullptr, 0);
  } else {
    const std::any list[] = {std::any(args)...};
    printFormatted(kind, msg, list, sizeof...(Args));
  }
}

template <typename... Args>
void warnById(uint32_t id, const Args&... args) {
  logById(MessageKind::WARN, id, args...);
}

template <typename... Args>
void errorById(uint32_t id, const Args&... args) {
  logById(MessageKind::ERROR, id, args...);
}

template <typename... Args>
void assertById(bool condition, uint32_t id, const Args&... args) {
  if (!condition) logById(MessageKind::ASSERT, id, args...);
}

}  // namespace debug
}  // namespace qn
