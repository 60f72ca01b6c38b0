#include "openal/OpenALExtensions.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// OpenAL Soft's buffer events (the experimental AL_SOFTX_events of 1.19; the names of later releases).
constexpr ALenum kEventTypeBufferCompleted = 0x1222;
typedef void (*EventProc)(ALenum eventType, ALuint object, ALuint param, ALsizei length, const ALchar* message,
                          void* userParam);
typedef void (*EventControlProc)(ALsizei count, const ALenum* types, ALboolean enable);
typedef void (*EventCallbackProc)(EventProc callback, void* userParam);

// Without buffer events the notifier looks at its sources this often; with them it still looks this
// often, in case an event is missed while the context changes.
constexpr auto kPollInterval = std::chrono::milliseconds(10);

class Notifier;
// The notifier OpenAL's event thread calls into, published before the callback is handed to OpenAL and read
// by the callback before it touches the notifier: the hand-over is ordered by our own operations, not only
// by the library's inner locks (which the thread sanitizer is told to ignore).
std::atomic<Notifier*> gEventTarget{nullptr};

class Notifier {
 public:
  static Notifier& instance() {
    static Notifier* n = new Notifier();  // lives for the process: OpenAL's event thread may still call it
    return *n;
  }

  ALenum add(ALuint sid, ALuint nid, alSourceNotificationProc proc, void* user) {
    if (nid != AL_BUFFERS_PROCESSED || proc == nullptr) return AL_INVALID_VALUE;
    if (alcGetCurrentContext() == nullptr) return AL_INVALID_OPERATION;
    if (alIsSource(sid) != AL_TRUE) return AL_INVALID_NAME;
    hookEvents();
    std::lock_guard<std::mutex> lock(_mutex);
    _regs.push_back({sid, nid, proc, user});
    if (!_thread.joinable()) {
      _stop = false;
      _thread = std::thread([this] { loop(); });
    }
    return AL_NO_ERROR;
  }

  void remove(ALuint sid, ALuint nid, alSourceNotificationProc proc, void* user) {
    std::thread finished;
    {
      // Taking the dispatch lock first means no callback of this registration runs after we return.
      std::lock_guard<std::mutex> dispatch(_dispatchMutex);
      std::lock_guard<std::mutex> lock(_mutex);
      for (size_t i = 0; i < _regs.size();) {
        const Reg& r = _regs[i];
        if (r.sid == sid && r.nid == nid && r.proc == proc && r.user == user) {
          _regs.erase(_regs.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
          ++i;
        }
      }
      if (_regs.empty() && _thread.joinable()) {
        _stop = true;
        _cv.notify_all();
        finished = std::move(_thread);
      }
    }
    if (finished.joinable()) finished.join();
  }

  size_t count() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _regs.size();
  }

 private:
  struct Reg {
    ALuint sid;
    ALuint nid;
    alSourceNotificationProc proc;
    void* user;
  };

  static void onEvent(ALenum type, ALuint, ALuint, ALsizei, const ALchar*, void* user) {
    if (type != kEventTypeBufferCompleted) return;
    Notifier* self = gEventTarget.load(std::memory_order_acquire);
    if (self == nullptr || self != user) return;
    std::lock_guard<std::mutex> lock(self->_mutex);
    self->_kick = true;
    self->_cv.notify_all();
  }

  // Asks the current context for buffer events, once per context.
  void hookEvents() {
    ALCcontext* ctx = alcGetCurrentContext();
    if (ctx == nullptr || ctx == _hookedContext) return;
    _hookedContext = ctx;
    if (alIsExtensionPresent("AL_SOFTX_events") != AL_TRUE && alIsExtensionPresent("AL_SOFT_events") != AL_TRUE) return;
    auto control = reinterpret_cast<EventControlProc>(alGetProcAddress("alEventControlSOFT"));
    auto callback = reinterpret_cast<EventCallbackProc>(alGetProcAddress("alEventCallbackSOFT"));
    if (control == nullptr || callback == nullptr) return;
    gEventTarget.store(this, std::memory_order_release);
    callback(&Notifier::onEvent, this);
    const ALenum types[] = {kEventTypeBufferCompleted};
    control(1, types, AL_TRUE);
    alGetError();  // a refusal leaves the timed wait in charge, and no error behind for the caller
  }

  void loop() {
    std::unique_lock<std::mutex> lock(_mutex);
    while (!_stop) {
      _cv.wait_for(lock, kPollInterval, [this] { return _stop || _kick; });
      if (_stop) break;
      _kick = false;
      lock.unlock();
      dispatch();
      lock.lock();
    }
  }

  void dispatch() {
    std::lock_guard<std::mutex> dispatch(_dispatchMutex);
    std::vector<Reg> regs;
    {
      std::lock_guard<std::mutex> lock(_mutex);
      regs = _regs;
    }
    // With no current context (an interruption switched it off) nothing plays, so nothing is processed.
    if (alcGetCurrentContext() == nullptr) return;
    for (const Reg& r : regs) {
      if (alIsSource(r.sid) != AL_TRUE) continue;
      ALint processed = 0;
      alGetSourcei(r.sid, AL_BUFFERS_PROCESSED, &processed);
      if (processed > 0) r.proc(r.sid, r.nid, r.user);
    }
  }

  std::mutex _mutex;
  std::mutex _dispatchMutex;
  std::condition_variable _cv;
  std::vector<Reg> _regs;
  std::thread _thread;
  bool _stop{false};
  bool _kick{false};
  ALCcontext* _hookedContext{nullptr};
};

ALenum addNotification(ALuint sid, ALuint nid, alSourceNotificationProc proc, ALvoid* user) {
  return Notifier::instance().add(sid, nid, proc, user);
}

ALvoid removeNotification(ALuint sid, ALuint nid, alSourceNotificationProc proc, ALvoid* user) {
  Notifier::instance().remove(sid, nid, proc, user);
}

}  // namespace

void* qnalcGetProcAddress(ALCdevice* device, const ALCchar* funcName) {
  if (funcName == nullptr) return nullptr;
  if (std::strcmp(funcName, "alSourceAddNotification") == 0) {
    return reinterpret_cast<void*>(static_cast<alSourceAddNotificationProcPtr>(&addNotification));
  }
  if (std::strcmp(funcName, "alSourceRemoveNotification") == 0) {
    return reinterpret_cast<void*>(static_cast<alSourceRemoveNotificationProcPtr>(&removeNotification));
  }
  return alcGetProcAddress(device, funcName);
}

namespace qn {
namespace host {

void OpenALOutput::useHeadlessDefault() {
  if (std::getenv("ALSOFT_DRIVERS") != nullptr || std::getenv("ALSOFT_CONF") != nullptr) return;
  setenv("ALSOFT_DRIVERS", "null", 1);
}

bool OpenALOutput::useWaveFile(const std::string& path, const std::string& configDir, int rate) {
  const std::string conf = configDir + "/alsoft.conf";
  std::ofstream out(conf, std::ios::trunc);
  if (!out) return false;
  // Dither off, so that the recorded samples are the mix itself.
  out << "[general]\ndrivers = wave\nfrequency = " << rate
      << "\nchannels = stereo\nsample-type = int16\ndither = false\noutput-limiter = false\n"
      << "[wave]\nfile = " << path << "\n";
  out.close();
  if (!out) return false;
  setenv("ALSOFT_CONF", conf.c_str(), 1);
  unsetenv("ALSOFT_DRIVERS");
  return true;
}

size_t sourceNotificationCount() { return Notifier::instance().count(); }

}  // namespace host
}  // namespace qn
