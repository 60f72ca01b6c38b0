/*
 * Keeps the process's audio session state and tells observers about interruptions. The first use
 * of the shared session also connects it to the UIKit host, whose interruption events then arrive
 * in simulateInterruption. That method updates the flags first and posts afterwards, so observers
 * already see the new state. While an interruption lasts, activation is refused.
 */
#include "avfoundation/AVAudioSession.h"

#include <vector>

#include "uikit/UIHost.h"

const char* const AVAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
const char* const AVAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
const char* const AVAudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";
const char* const AVAudioSessionCategoryRecord = "AVAudioSessionCategoryRecord";
const char* const AVAudioSessionCategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";
const char* const AVAudioSessionCategoryMultiRoute = "AVAudioSessionCategoryMultiRoute";

const char* const AVAudioSessionInterruptionNotification = "AVAudioSessionInterruptionNotification";
const char* const AVAudioSessionInterruptionTypeKey = "AVAudioSessionInterruptionTypeKey";

AVAudioSession* AVAudioSession::sharedInstance() {
  static AVAudioSession* session = [] {
    // Handler registration sits inside the one-time initialiser, so it happens once, and the
    // captured pointer stays valid because the session is never deleted.
    auto* s = new AVAudioSession();  // the process's session lives as long as the process
    // The host's events file reaches the session through the UIKit host.
    qn::host::UIHost::setAudioInterruptionHandler([s](bool began) {
      s->simulateInterruption(began ? AVAudioSessionInterruptionTypeBegan : AVAudioSessionInterruptionTypeEnded);
    });
    return s;
  }();
  return session;
}

AVAudioSession::AVAudioSession() : _category(AVAudioSessionCategorySoloAmbient) {}

bool AVAudioSession::setCategory_error(const std::string& category, NSError* error) {
  static const char* const known[] = {AVAudioSessionCategoryAmbient,       AVAudioSessionCategorySoloAmbient,
                                      AVAudioSessionCategoryPlayback,      AVAudioSessionCategoryRecord,
                                      AVAudioSessionCategoryPlayAndRecord, AVAudioSessionCategoryMultiRoute};
  for (const char* k : known) {
    // Compares the text, not the pointer, so an equal string from elsewhere is accepted.
    if (category == k) {
      _category = category;
      if (error) *error = NSError{};
      return true;
    }
  }
  // On refusal the current category stays, and only the code is written; the domain keeps the
  // caller's value.
  if (error) error->code = AVAudioSessionErrorCodeBadParam;
  return false;
}

bool AVAudioSession::setActive_error(bool active, NSError* error) {
  // Only activation is blocked; deactivating during an interruption succeeds.
  if (active && _interrupted) {
    if (error) error->code = AVAudioSessionErrorCodeInsufficientPriority;
    return false;
  }
  _active = active;
  if (error) *error = NSError{};
  return true;
}

int AVAudioSession::addInterruptionObserver(Observer observer) {
  const int token = _nextToken++;
  _observers[token] = std::move(observer);
  return token;
}

void AVAudioSession::removeInterruptionObserver(int token) { _observers.erase(token); }

void AVAudioSession::simulateInterruption(AVAudioSessionInterruptionType type) {
  if (type == AVAudioSessionInterruptionTypeBegan) {
    _interrupted = true;
    _active = false;
  } else {
    // The end does not reactivate the session: _active stays false until someone calls
    // setActive_error again.
    _interrupted = false;
  }
  NSNotification note;
  note.name = AVAudioSessionInterruptionNotification;
  note.object = this;
  note.userInfo[AVAudioSessionInterruptionTypeKey] = type;
  // Observers may remove themselves while being called.
  std::vector<int> tokens;
  for (const auto& o : _observers) tokens.push_back(o.first);
  for (int t : tokens) {
    // Looked up again for each token, so an observer removed by an earlier one is skipped. One
    // added during the posting waits for the next.
    auto it = _observers.find(t);
    if (it != _observers.end()) {
      // The copy keeps the callable alive while it runs, even if it erases its own map entry.
      Observer copy = it->second;
      copy(note);
    }
  }
}

void AVAudioSession::resetForTesting() {
  _category = AVAudioSessionCategorySoloAmbient;
  _active = false;
  _interrupted = false;
  // _nextToken is not reset, so a token from before the reset cannot remove a later observer.
  _observers.clear();
}
