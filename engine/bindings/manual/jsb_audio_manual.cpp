// Hand-written additions to "jsb.AudioEngine": the PCM header of a file and the samples of one channel.
#include <cstring>

#include "audio/AudioEngine.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/jswrapper/v8/CallerPosition.h"
#include "bindings/kit/Kit.h"
#include "bindings/manual/jsb_manual_report.h"
#include "bindings/manual/jsb_module_register.h"
#include "base/Log.h"

namespace {

constexpr const char* kFile = "bindings/manual/jsb_audio_manual";

using qn::manual::textFrom;

// Callers pass their own __LINE__, so the report points at the check that failed and not at this
// helper.
void reportArgs(int line, const char* function) {
  qn::manual::report(kFile, line, function, "Error processing arguments");
}

void reportCount(int line, size_t got, size_t expected) { qn::manual::countError(kFile, line, got, expected); }

// Takes exactly one argument, the url, and answers with a new plain object carrying the five
// header fields. Both failure paths report first, then return false before the engine is asked and
// before the return value is set.
bool js_audio_AudioEngine_getPCMHeader(se::State& s) {
  const auto& args = s.args();
  if (args.size() != 1) {
    reportCount(__LINE__, args.size(), 1);
    return false;
  }
  std::string url;
  if (!textFrom(args[0], &url)) {
    reportArgs(__LINE__, "js_audio_AudioEngine_getPCMHeader");
    return false;
  }
  const qn::PCMHeader header = qn::AudioEngine::getPCMHeader(url);
  se::HandleObject obj(se::Object::createPlainObject());
  obj->setProperty("totalFrames", se::Value(header.totalFrames));
  obj->setProperty("sampleRate", se::Value(header.sampleRate));
  obj->setProperty("bytesPerFrame", se::Value(header.bytesPerFrame));
  obj->setProperty("channelCount", se::Value(header.channelCount));
  obj->setProperty("audioFormat", se::Value(header.audioFormat));
  s.rval().setObject(obj.get());
  return true;
}
SE_BIND_FUNC(js_audio_AudioEngine_getPCMHeader)

bool js_audio_AudioEngine_getOriginalPCMBuffer(se::State& s) {
  const auto& args = s.args();
  if (args.size() != 2) {
    reportCount(__LINE__, args.size(), 2);
    return false;
  }
  std::string url;
  if (!textFrom(args[0], &url)) {
    reportArgs(__LINE__, "js_audio_AudioEngine_getOriginalPCMBuffer");
    return false;
  }
  const uint32_t channel = args[1].toUint32();
  // A named local, so the bytes stay valid while the buffer object below is created from them.
  const std::vector<uint8_t> pcm = qn::AudioEngine::getOriginalPCMBuffer(url, channel);
  // No samples is not an error here: an empty vector is passed as a null pointer with size 0, and
  // the call still returns true.
  se::HandleObject buffer(se::Object::createArrayBufferObject(pcm.empty() ? nullptr : pcm.data(), pcm.size()));
  s.rval().setObject(buffer.get());
  return true;
}
SE_BIND_FUNC(js_audio_AudioEngine_getOriginalPCMBuffer)

}  // namespace

// Extends an AudioEngine object that must already be on "jsb", so the code defining it has to run
// first. If the property is absent or no object, neither function is added, yet the result is
// still true: success does not prove the functions exist.
bool register_all_audio_manual(se::Object* obj) {
  se::Value holder;
  se::Object* jsb = qn::kit::namespaceObject(obj, "jsb", &holder);
  se::Value engineVal;
  if (jsb->getProperty("AudioEngine", &engineVal) && engineVal.isObject()) {
    engineVal.toObject()->defineFunction("getPCMHeader", _SE(js_audio_AudioEngine_getPCMHeader));
    engineVal.toObject()->defineFunction("getOriginalPCMBuffer", _SE(js_audio_AudioEngine_getOriginalPCMBuffer));
  }
  return true;
}
