// jsb.zipUtils (the compression helpers for script) and the TextEncoder / TextDecoder classes.
#include <cstdlib>
#include <string>

#include "base/Log.h"
#include "base/ZipUtils.h"
#include "bindings/manual/jsb_global_internal.h"

using qn::jsbrt::argumentError;
using qn::jsbrt::countError;

namespace {

// Byte input: a String (its UTF-8 bytes), an ArrayBuffer or a typed array (the view's bytes).
bool byteInput(const se::Value& v, const char* binding, int line, const unsigned char** data, size_t* length) {
  // No copy is made: *data points into the storage behind v, so it is usable only while that value
  // lives and stays unchanged.
  if (v.isString()) {
    *data = reinterpret_cast<const unsigned char*>(v.toString().data());
    *length = v.toString().size();
    return true;
  }
  if (v.isObject()) {
    se::Object* o = v.toObject();
    uint8_t* p = nullptr;
    // The two object kinds are read through different calls. A typed array yields just the part of
    // its buffer that the view covers, while an ArrayBuffer yields all of its bytes.
    if (o->isArrayBuffer()) {
      if (!o->getArrayBufferData(&p, length)) {
        argumentError(line, binding, "getArrayBufferData failed!");
        return false;
      }
      *data = p;
      return true;
    }
    if (o->isTypedArray()) {
      if (!o->getTypedArrayData(&p, length)) {
        argumentError(line, binding, "getTypedArrayData failed!");
        return false;
      }
      *data = p;
      return true;
    }
  }
  // Reached by numbers, null, undefined and objects of neither kind. *data and *length are left as
  // the caller set them, so a false result must end the binding.
  argumentError(line, binding, "args[0] is not in type of string | ArrayBuffer | TypedArray");
  return false;
}

// Copies a malloc block into a new ArrayBuffer (null when empty) and frees the block.
void setArrayBufferResult(se::State& s, unsigned char* out, long long length) {
  // length is signed and wide enough for both kinds of caller, the uint32_t counts and the ssize_t
  // ones. A result of 0 or below becomes null, so script can't tell a failed inflation from one
  // that produced no bytes.
  if (out != nullptr && length > 0) {
    // The handle keeps the new buffer alive until rval refers to it.
    se::HandleObject buffer(se::Object::createArrayBufferObject(out, static_cast<size_t>(length)));
    if (!buffer.isEmpty()) {
      s.rval().setObject(buffer.get());
    } else {
      s.rval().setNull();
    }
  } else {
    s.rval().setNull();
  }
  // Runs on both paths, since a block may exist even when the length is 0 or negative; free
  // accepts a null pointer. Callers must not touch out after this.
  std::free(out);
}

// Takes the data alone, or the data and a hint for the output size. The inflater allocates the
// output block and setArrayBufferResult frees it, so no return before the inflate call has
// anything to release.
bool JSB_zipUtils_inflateMemory(se::State& s) {
  const auto& args = s.args();
  const unsigned char* in = nullptr;
  size_t inLength = 0;
  // A bad first argument is reported before the argument count is looked at. With no arguments the
  // conversion is skipped, because args[0] would not exist, and the count error below answers.
  if (!args.empty() && !byteInput(args[0], "JSB_zipUtils_inflateMemory", __LINE__, &in, &inLength)) return false;
  if (args.empty()) {
    countError(__LINE__, args.size(), 1);
    return false;
  }
  unsigned char* out = nullptr;
  uint32_t outLength = 0;
  if (args.size() == 1) {
    outLength = qn::ZipUtils::inflateMemory(in, static_cast<uint32_t>(inLength), &out);
  } else if (args.size() == 2) {
    // The hint is checked before any inflating starts, so this return leaves no output block
    // behind.
    if (!args[1].isNumber()) {
      argumentError(__LINE__, "JSB_zipUtils_inflateMemory", "outLengthHint is invalid!");
      return false;
    }
    outLength = qn::ZipUtils::inflateMemoryWithHint(in, static_cast<uint32_t>(inLength), &out, args[1].toUint32());
  } else {
    // Three or more arguments end here, even though the first one was already accepted as input.
    argumentError(__LINE__, "JSB_zipUtils_inflateMemory", "args number is not as expected!");
    return false;
  }
  // The uint32_t count widens to long long without changing sign, so 0 is the one value that gives
  // null here.
  setArrayBufferResult(s, out, outLength);
  return true;
}
SE_BIND_FUNC(JSB_zipUtils_inflateMemory)

bool pathArgument(se::State& s, const char* binding, int line, std::string* path) {
  // Shared check for the bindings that take just a path. The line passed in is the caller's, so
  // the logged error points at the binding and not at this helper.
  const auto& args = s.args();
  if (args.size() != 1) {
    countError(line, args.size(), 1);
    return false;
  }
  if (!args[0].isString()) {
    argumentError(line, binding, "path is invalid!");
    return false;
  }
  *path = args[0].toString();
  return true;
}

// The counterpart of pathArgument for bindings that take just bytes. The count is tested first
// because byteInput reads args[0] without checking that it exists.
bool bufferArgument(se::State& s, const char* binding, int line, const unsigned char** data, size_t* length) {
  const auto& args = s.args();
  if (args.size() != 1) {
    countError(line, args.size(), 1);
    return false;
  }
  return byteInput(args[0], binding, line, data, length);
}

bool JSB_zipUtils_inflateGZipFile(se::State& s) {
  std::string path;
  if (!pathArgument(s, "JSB_zipUtils_inflateGZipFile", __LINE__, &path)) return false;
  unsigned char* out = nullptr;
  ssize_t length = qn::ZipUtils::inflateGZipFile(path.c_str(), &out);
  // A negative length, or an out that was never set, turns into null for script; the binding
  // itself still succeeds. Failure to inflate is thus a value to test, not an error raised by this
  // binding.
  setArrayBufferResult(s, out, length);
  return true;
}
SE_BIND_FUNC(JSB_zipUtils_inflateGZipFile)

bool JSB_zipUtils_isGZipFile(se::State& s) {
  std::string path;
  if (!pathArgument(s, "JSB_zipUtils_isGZipFile", __LINE__, &path)) return false;
  s.rval().setBoolean(qn::ZipUtils::isGZipFile(path.c_str()));
  return true;
}
SE_BIND_FUNC(JSB_zipUtils_isGZipFile)

bool JSB_zipUtils_isGZipBuffer(se::State& s) {
  const unsigned char* data = nullptr;
  size_t length = 0;
  if (!bufferArgument(s, "JSB_zipUtils_isGZipBuffer", __LINE__, &data, &length)) return false;
  // data is still borrowed from the argument here, which s.args() keeps for the length of the
  // call.
  s.rval().setBoolean(qn::ZipUtils::isGZipBuffer(data, static_cast<ssize_t>(length)));
  return true;
}
SE_BIND_FUNC(JSB_zipUtils_isGZipBuffer)

bool JSB_zipUtils_inflateQNZFile(se::State& s) {
  std::string path;
  if (!pathArgument(s, "JSB_zipUtils_inflateQNZFile", __LINE__, &path)) return false;
  unsigned char* out = nullptr;
  ssize_t length = qn::ZipUtils::inflateQNZFile(path.c_str(), &out);
  setArrayBufferResult(s, out, length);
  return true;
}
SE_BIND_FUNC(JSB_zipUtils_inflateQNZFile)

bool JSB_zipUtils_inflateQNZBuffer(se::State& s) {
  const unsigned char* data = nullptr;
  size_t length = 0;
  if (!bufferArgument(s, "JSB_zipUtils_inflateQNZBuffer", __LINE__, &data, &length)) return false;
  unsigned char* out = nullptr;
  // The input stays owned by the script value and only out is handed to setArrayBufferResult to be
  // freed. Passing data there would free memory that belongs to the argument.
  ssize_t outLength = qn::ZipUtils::inflateQNZBuffer(data, static_cast<ssize_t>(length), &out);
  setArrayBufferResult(s, out, outLength);
  return true;
}
SE_BIND_FUNC(JSB_zipUtils_inflateQNZBuffer)

bool JSB_zipUtils_isQNZFile(se::State& s) {
  std::string path;
  if (!pathArgument(s, "JSB_zipUtils_isQNZFile", __LINE__, &path)) return false;
  s.rval().setBoolean(qn::ZipUtils::isQNZFile(path.c_str()));
  return true;
}
SE_BIND_FUNC(JSB_zipUtils_isQNZFile)

bool JSB_zipUtils_isQNZBuffer(se::State& s) {
  const unsigned char* data = nullptr;
  size_t length = 0;
  if (!bufferArgument(s, "JSB_zipUtils_isQNZBuffer", __LINE__, &data, &length)) return false;
  s.rval().setBoolean(qn::ZipUtils::isQNZBuffer(data, static_cast<ssize_t>(length)));
  return true;
}
SE_BIND_FUNC(JSB_zipUtils_isQNZBuffer)

bool JSB_zipUtils_setPvrEncryptionKeyPart(se::State& s) {
  const auto& args = s.args();
  if (args.size() != 2) {
    countError(__LINE__, args.size(), 2);
    return false;
  }
  // Both arguments are tested before either is converted, so a call with a bad value leaves the
  // stored key part as it was.
  if (!args[0].isNumber() || !args[1].isNumber()) {
    argumentError(__LINE__, "JSB_zipUtils_setPvrEncryptionKeyPart", "args is not as expected");
    return false;
  }
  const int32_t index = args[0].toInt32();
  // The key has four parts: any other index is refused rather than written past the key.
  if (index < 0 || index > 3) {
    argumentError(__LINE__, "JSB_zipUtils_setPvrEncryptionKeyPart", "index is out of range (0 to 3)");
    return false;
  }
  qn::ZipUtils::setPvrEncryptionKeyPart(index, args[1].toUint32());
  return true;
}
SE_BIND_FUNC(JSB_zipUtils_setPvrEncryptionKeyPart)

bool JSB_zipUtils_setPvrEncryptionKey(se::State& s) {
  const auto& args = s.args();
  if (args.size() != 4) {
    countError(__LINE__, args.size(), 4);
    return false;
  }
  // All four values are checked before the setter runs, so the key is replaced as a whole or not
  // at all. Single parts can be set through setPvrEncryptionKeyPart.
  for (const auto& a : args) {
    if (!a.isNumber()) {
      argumentError(__LINE__, "JSB_zipUtils_setPvrEncryptionKey", "args is not as expected");
      return false;
    }
  }
  qn::ZipUtils::setPvrEncryptionKey(args[0].toUint32(), args[1].toUint32(), args[2].toUint32(), args[3].toUint32());
  return true;
}
SE_BIND_FUNC(JSB_zipUtils_setPvrEncryptionKey)

// ---- text codecs ----

se::Class* gTextEncoderClass = nullptr;
// Both class pointers stay null until registerTextCodecs has installed the classes; the
// SE_BIND_CTOR lines below refer to them.
se::Class* gTextDecoderClass = nullptr;

// A label other than the exact string "utf-8" only logs a warning. The constructor carries on and
// the object works in UTF-8, so script must not take a successful construction as support for the
// label it asked for.
void checkLabel(const se::State& s, const char* warning) {
  const auto& args = s.args();
  if (!args.empty() && args[0].isString() && args[0].toString() != "utf-8") QN_LOGW("%s", warning);
}

// Nothing to free: the constructor attaches no native object, as all state lives in script
// properties.
bool js_TextEncoder_finalize(se::State& /*s*/) { return true; }
SE_BIND_FINALIZE_FUNC(js_TextEncoder_finalize)

bool js_TextEncoder_constructor(se::State& s) {
  checkLabel(s, "TextEncoder only supports utf-8");
  s.thisObject()->setProperty("encoding", se::Value("utf-8"));
  s.thisObject()->setPrivateObject(nullptr);
  return true;
}
SE_BIND_CTOR(js_TextEncoder_constructor, gTextEncoderClass, js_TextEncoder_finalize)

bool js_TextEncoder_encode(se::State& s) {
  const auto& args = s.args();
  if (args.size() != 1) {
    countError(__LINE__, args.size(), 1);
    return false;
  }
  if (!args[0].isString()) {
    argumentError(__LINE__, "js_TextEncoder_encode", "js_TextEncoder_encode, arg0 is not a string");
    return false;
  }
  // Script strings arrive here as UTF-8 bytes, so encoding is a plain copy of them. "é" has the
  // two bytes 0xC3 0xA9 and gives an array of length 2.
  const std::string& text = args[0].toString();
  // The size is passed explicitly, so a zero byte inside the text does not cut the array short.
  se::HandleObject arr(se::Object::createTypedArray(se::Object::TypedArrayType::UINT8, text.data(), text.size()));
  s.rval().setObject(arr.get());
  return true;
}
SE_BIND_FUNC(js_TextEncoder_encode)

bool js_TextDecoder_finalize(se::State& /*s*/) { return true; }
SE_BIND_FINALIZE_FUNC(js_TextDecoder_finalize)

bool js_TextDecoder_constructor(se::State& s) {
  checkLabel(s, "TextDecoder only supports utf-8");
  s.thisObject()->setProperty("encoding", se::Value("utf-8"));
  // Plain properties for script to read. decode consults neither of them, so changing them has no
  // effect on its result.
  s.thisObject()->setProperty("fatal", se::Value(false));
  s.thisObject()->setProperty("ignoreBOM", se::Value(false));
  s.thisObject()->setPrivateObject(nullptr);
  return true;
}
SE_BIND_CTOR(js_TextDecoder_constructor, gTextDecoderClass, js_TextDecoder_finalize)

bool js_TextDecoder_decode(se::State& s) {
  const auto& args = s.args();
  if (args.size() != 1) {
    countError(__LINE__, args.size(), 1);
    return false;
  }
  // The test is for a typed array of whichever element type, and the bytes of its view are read as
  // they lie in memory. A bare ArrayBuffer is refused, unlike in the zip helpers.
  if (!args[0].isObject() || !args[0].toObject()->isTypedArray()) {
    argumentError(__LINE__, "js_TextDecoder_decode", "js_TextDecoder_decode, arg0 is not a Uint8Array");
    return false;
  }
  uint8_t* data = nullptr;
  size_t length = 0;
  if (!args[0].toObject()->getTypedArrayData(&data, &length)) {
    argumentError(__LINE__, "js_TextDecoder_decode", "js_TextDecoder_decode, get typedarray data failed!");
    return false;
  }
  // Built from pointer and length because the view has no terminating zero and may contain zero
  // bytes. The bytes are not validated as UTF-8 at this point.
  s.rval().setString(std::string(reinterpret_cast<const char*>(data), length));
  return true;
}
SE_BIND_FUNC(js_TextDecoder_decode)

}  // namespace

namespace qn {
namespace jsbrt {

// Builds a plain object, not a class: the helpers keep no state per object. The property set at
// the end is what keeps it reachable for script once the local handle goes out of scope.
void registerZipUtils(se::Object* jsbObj) {
  se::HandleObject zip(se::Object::createPlainObject());
  zip->defineFunction("inflateMemory", _SE(JSB_zipUtils_inflateMemory));
  zip->defineFunction("inflateGZipFile", _SE(JSB_zipUtils_inflateGZipFile));
  zip->defineFunction("isGZipFile", _SE(JSB_zipUtils_isGZipFile));
  zip->defineFunction("isGZipBuffer", _SE(JSB_zipUtils_isGZipBuffer));
  zip->defineFunction("inflateQNZFile", _SE(JSB_zipUtils_inflateQNZFile));
  zip->defineFunction("inflateQNZBuffer", _SE(JSB_zipUtils_inflateQNZBuffer));
  zip->defineFunction("isQNZFile", _SE(JSB_zipUtils_isQNZFile));
  zip->defineFunction("isQNZBuffer", _SE(JSB_zipUtils_isQNZBuffer));
  zip->defineFunction("setPvrEncryptionKeyPart", _SE(JSB_zipUtils_setPvrEncryptionKeyPart));
  zip->defineFunction("setPvrEncryptionKey", _SE(JSB_zipUtils_setPvrEncryptionKey));
  jsbObj->setProperty("zipUtils", se::Value(zip.get()));
}

// The two classes are registered independently, so if one cannot be created the other is still
// installed. Methods and the finalizer are defined before install, and the global pointer is set
// last, once the class is complete.
void registerTextCodecs(se::Object* global) {
  se::Class* enc = se::Class::create("TextEncoder", global, nullptr, _SE(js_TextEncoder_constructor));
  if (enc != nullptr) {
    enc->defineFunction("encode", _SE(js_TextEncoder_encode));
    enc->defineFinalizeFunction(_SE(js_TextEncoder_finalize));
    enc->install();
    gTextEncoderClass = enc;
  }
  se::Class* dec = se::Class::create("TextDecoder", global, nullptr, _SE(js_TextDecoder_constructor));
  if (dec != nullptr) {
    dec->defineFunction("decode", _SE(js_TextDecoder_decode));
    dec->defineFinalizeFunction(_SE(js_TextDecoder_finalize));
    dec->install();
    gTextDecoderClass = dec;
  }
}

}  // namespace jsbrt
}  // namespace qn
