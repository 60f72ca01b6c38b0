#pragma once
// AVAudioSession for a headless host: the process's one audio session with its category and activation,
// and the interruption notifications the system would post (here injected by a test, or by an
// "audio-interruption" line of quarn run's events file). Observers are called on the thread that posts,
// the main thread for injected interruptions. Main thread only, as the engine uses it.
#include <functional>
#include <map>
#include <string>

extern const char* const AVAudioSessionCategoryAmbient;
extern const char* const AVAudioSessionCategorySoloAmbient;
extern const char* const AVAudioSessionCategoryPlayback;
extern const char* const AVAudioSessionCategoryRecord;
extern const char* const AVAudioSessionCategoryPlayAndRecord;
extern const char* const AVAudioSessionCategoryMultiRoute;

extern const char* const AVAudioSessionInterruptionNotification;
extern const char* const AVAudioSessionInterruptionTypeKey;

enum AVAudioSessionInterruptionType : unsigned long {
  AVAudioSessionInterruptionTypeEnded = 0,
  AVAudioSessionInterruptionTypeBegan = 1,
};

// The platform's error codes ("!pri", "!cat", "-50").
enum AVAudioSessionErrorCode : long {
  AVAudioSessionErrorCodeNone = 0,
  AVAudioSessionErrorCodeBadParam = -50,
  AVAudioSessionErrorCodeCannotInterruptOthers = 560557684,  // '!int'
  AVAudioSessionErrorCodeInsufficientPriority = 561017449,   // '!pri'
};

struct NSError {
  long code{0};
  std::string domain{"NSOSStatusErrorDomain"};
};

struct NSNotification {
  std::string name;
  const void* object{nullptr};
  std::map<std::string, unsigned long> userInfo;
};

class AVAudioSession {
 public:
  static AVAudioSession* sharedInstance();

  // False with the error filled when the category is not one of the platform's.
  bool setCategory_error(const std::string& category, NSError* error);
  const std::string& category() const { return _category; }
  // Activation fails while another audio session holds the device (an interruption is in progress).
  bool setActive_error(bool active, NSError* error);
  bool isActive() const { return _active; }
  bool isInterrupted() const { return _interrupted; }

  using Observer = std::function<void(const NSNotification&)>;
  // Observes AVAudioSessionInterruptionNotification; the token removes the observation.
  int addInterruptionObserver(Observer observer);
  void removeInterruptionObserver(int token);

  // What the system does when another session takes or gives back the device: a beginning deactivates this
  // session; both post the interruption notification with the type under AVAudioSessionInterruptionTypeKey.
  void simulateInterruption(AVAudioSessionInterruptionType type);

  // Back to a fresh session (category SoloAmbient, inactive, no observers). For tests.
  void resetForTesting();

 private:
  AVAudioSession();
  std::string _category;
  bool _active{false};
  bool _interrupted{false};
  int _nextToken{1};
  std::map<int, Observer> _observers;
};
