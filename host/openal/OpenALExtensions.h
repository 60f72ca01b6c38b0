#pragma once
// The platform's OpenAL extensions for a headless host over OpenAL Soft, and the choice of its output.
//
// Source notifications ("alSourceAddNotification", "alSourceRemoveNotification"): a callback registered
// for a source and AL_BUFFERS_PROCESSED is called from the notifier's own thread whenever the source has
// processed buffers. The notifier wakes on OpenAL Soft's buffer-completed events where the library offers
// them, and otherwise at least every few milliseconds (a bounded timed wait, never a busy loop). Other
// notification ids are refused with AL_INVALID_VALUE.
#include <AL/al.h>
#include <AL/alc.h>

#include <string>

typedef ALvoid (*alSourceNotificationProc)(ALuint sid, ALuint notificationID, ALvoid* userData);
typedef ALenum (*alSourceAddNotificationProcPtr)(ALuint sid, ALuint notificationID, alSourceNotificationProc notifyProc,
                                                 ALvoid* userData);
typedef ALvoid (*alSourceRemoveNotificationProcPtr)(ALuint sid, ALuint notificationID,
                                                    alSourceNotificationProc notifyProc, ALvoid* userData);

// alcGetProcAddress as the platform answers it: the notification entry points are ours, every other name
// goes to OpenAL Soft.
void* qnalcGetProcAddress(ALCdevice* device, const ALCchar* funcName);

namespace qn {
namespace host {

// Where OpenAL Soft sends its mix. The library reads its configuration once per process, at the first
// device it opens, so the choice must come first.
class OpenALOutput {
 public:
  // The null output (mixes in real time, discards the result), unless the environment already chose an
  // output (ALSOFT_DRIVERS or ALSOFT_CONF). What a headless run uses.
  static void useHeadlessDefault();
  // Records the mix of every device opened later into a WAV file at path (16-bit, stereo, at rate): writes a
  // configuration file into configDir and points OpenAL Soft at it. False when the file cannot be written.
  static bool useWaveFile(const std::string& path, const std::string& configDir, int rate = 48000);
};

// Registrations currently held by the notifier (for tests).
size_t sourceNotificationCount();

}  // namespace host
}  // namespace qn
