#pragma once
// The general pasteboard, kept in the process (the host has no system clipboard). Safe from any thread.
#include <mutex>
#include <string>

#include "base/RefCounted.h"

class UIPasteboard : public qn::RefCounted {
 public:
  static UIPasteboard* generalPasteboard();

  std::string name() const { return "com.apple.UIKit.pboard.general"; }
  // Empty when the pasteboard holds no string.
  std::string string() const;
  void setString(const std::string& text);
  bool hasStrings() const;
  // Goes up by one on every change.
  long changeCount() const;

 private:
  mutable std::mutex _mutex;
  std::string _string;
  bool _hasString{false};
  long _changeCount{0};
};
