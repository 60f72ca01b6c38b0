// Hand-written additions to "jsb.AudioEngine": the PCM header of a file and the samples of one channel.
#include <cstring>

#include "audio/AudioEngine.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/jswrapper/v8/CallerPosition.h"
#include "bindings/manual/jsb_module_register.h"
#include "base/Log.h"

namespace {

constexpr const char* kFile = "bindings/manual/jsb_audio_manual";

// Text arguments: a string unchanged, a number through "%.17g", undefined and null empty; else a failure.
bool urlFrom(const se::Value& v, std::string* out) {
  switch (v.getType()) {
    case se::Value::Type::String: *out = v.toString(); return true;
    case se::Value::Type::Number: *out = v.toStringForce(); return true;
    case se::Value::Type::Undefined:
    case se::Value::Type::Null: out->clear(); return true;
    default: return false;
  }
}

void reportArgs(int line, const char* function) {
  if (qn::logEnabled(qn::LogLevel::ERROR)) {
    qn::log(qn::LogLevel::ERROR, "jsb: ERROR: File %s: Line: %d, Function: %s\n", kFile, line, function);
    qn::log(qn::LogLevel::ERROR, "Error processing arguments");
  }
}

void reportCount(int line, size_t got, size_t expected) {
  se::logWithCaller(1, "[SE_ERROR]", " (%s, %d): wrong number of arguments: %d, was expecting %d", kFile, line,
                    static_cast<int>(got), static_cast<int>(expected));
}

bool js_audio_AudioEngine_getPCMHeader(se::State& s) {
  const auto& args = s.args();
  if (args.size() != 1) {
    reportCount(__LINE__, args.size(), 1);
    return false;
  }
  std::string url;
  if (!urlFrom(args[0], &url)) {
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
  if (!urlFrom(args[0], &url)) {
    reportArgs(__LINE__, "js_audio_AudioEngine_getOriginalPCMBuffer");
    return false;
  }
  const uint32_t channel = args[1].toUint32();
  const std::vector<uint8_t> pcm = qn::AudioEngine::getOriginalPCMBuffer(url, channel);
  se::HandleObject buffer(se::Object::createArrayBufferObject(pcm.empty() ? nullptr : pcm.data(), pcm.size()));
  s.rval().setObject(buffer.get());
  return true;
}
SE_BIND_FUNC(js_audio_AudioEngine_getOriginalPCMBuffer)

}  // namespace

bool register_all_audio_manual(se::Object* obj) {
  se::Value jsbVal;
  if (!obj->getProperty("jsb", &jsbVal) || !jsbVal.isObject()) {
    se::HandleObject created(se::Object::createPlainObject());
    obj->setProperty("jsb", se::Value(created.get()));
    jsbVal.setObject(created.get());
  }
  se::Value engineVal;
  if (jsbVal.toObject()->getProperty("AudioEngine", &engineVal) && engineVal.isObject()) {
    engineVal.toObject()->defineFunction("getPCMHeader", _SE(js_audio_AudioEngine_getPCMHeader));
    engineVal.toObject()->defineFunction("getOriginalPCMBuffer", _SE(js_audio_AudioEngine_getOriginalPCMBuffer));
  }
  return true;
}
