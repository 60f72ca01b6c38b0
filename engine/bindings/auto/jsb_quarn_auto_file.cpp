// File utilities and the property-list parser of the engine-core module: "FileUtils" (the engine's one
// instance, reached through getInstance; every member on it) and "PlistParser" (the SAX parser, whose
// script parse and getInstance come from the hand-written additions).
#include <cstdlib>
#include <cstring>

#include "bindings/auto/jsb_quarn_auto.h"
#include "platform/FileUtils.h"
#include "platform/SAXParser.h"

#define QN_KIT_MODULE ::qn::autobind::kQuarnModule

QN_KIT_CLASS_GLOBALS(qn, FileUtils)
QN_KIT_CLASS_GLOBALS(qn, SAXParser)
se::Class*& js_qn_PlistParser_class = js_qn_SAXParser_class;
se::Object*& js_qn_PlistParser_proto = js_qn_SAXParser_proto;

namespace {

using qn::autobind::kQuarnModule;

// Members whose native form takes a default, an overload, a character pointer or a reference to change.
void addSearchPathBack(qn::FileUtils* f, std::string path) { f->addSearchPath(path, false); }
void addSearchPathAt(qn::FileUtils* f, std::string path, bool front) { f->addSearchPath(path, front); }
bool renameIn(qn::FileUtils* f, std::string dir, std::string oldName, std::string newName) {
  return f->renameFile(dir, oldName, newName);
}
bool renamePath(qn::FileUtils* f, std::string oldPath, std::string newPath) { return f->renameFile(oldPath, newPath); }
bool writeToFile(qn::FileUtils* f, qn::ValueMap dict, std::string path) { return f->writeToFile(dict, path); }
bool writeValueMapToFile(qn::FileUtils* f, qn::ValueMap dict, std::string path) {
  return f->writeValueMapToFile(dict, path);
}
std::string defaultResourceRootPath(qn::FileUtils* f) { return f->getDefaultResourceRootPath(); }
double fileSize(qn::FileUtils* f, std::string path) { return static_cast<double>(f->getFileSize(path)); }
std::string fullPathForFilename(qn::FileUtils* f, std::string name) { return f->fullPathForFilename(name); }

bool parserInit(qn::SAXParser* p, std::string encoding) { return p->init(encoding.c_str()); }
bool parserParse(qn::SAXParser* p, std::string file) { return p->parse(file); }

// The engine writes the entry's byte count (4 bytes, native order) through the target; script gets a
// copy of the entry in a new ArrayBuffer and the engine's block is freed here. A target that is not
// buffer memory of at least 4 bytes is refused before the engine is called.
bool js_qn_FileUtils_getFileDataFromZip(se::State& s) {
  auto* f = static_cast<qn::FileUtils*>(s.nativeThisObject());
  const auto& args = s.args();
  if (args.size() != 3) {
    qn::kit::logArgCount(&kQuarnModule, __LINE__, args.size(), 3);
    return false;
  }
  std::string zip;
  std::string entry;
  qn::ScriptBytes target;
  if (!qn::kit::stringFrom(args[0], &zip) || !qn::kit::stringFrom(args[1], &entry) ||
      !sevalue_to_native(args[2], &target, s.thisObject()) || target.data == nullptr ||
      target.length < sizeof(uint32_t)) {
    qn::kit::logConversionFailure(&kQuarnModule, __LINE__, "js_qn_FileUtils_getFileDataFromZip");
    return false;
  }
  if (f == nullptr) return true;
  uint32_t size = 0;
  unsigned char* block = f->getFileDataFromZip(zip, entry, &size);
  std::memcpy(target.data, &size, sizeof(size));
  if (block == nullptr) {
    s.rval().setNull();
    return true;
  }
  se::HandleObject buf(se::Object::createArrayBufferObject(block, size));
  std::free(block);
  s.rval().setObject(buf.get());
  return true;
}
SE_BIND_FUNC(js_qn_FileUtils_getFileDataFromZip)

// The byte count must lie within the text: the engine reads that many bytes from it.
bool js_qn_FileUtils_getValueMapFromData(se::State& s) {
  auto* f = static_cast<qn::FileUtils*>(s.nativeThisObject());
  const auto& args = s.args();
  if (args.size() != 2) {
    qn::kit::logArgCount(&kQuarnModule, __LINE__, args.size(), 2);
    return false;
  }
  std::string text;
  int32_t count = 0;
  if (!qn::kit::stringFrom(args[0], &text) || !qn::kit::fromScript(args[1], &count, s.thisObject(), &kQuarnModule) ||
      count < 0 || static_cast<size_t>(count) > text.size()) {
    qn::kit::logConversionFailure(&kQuarnModule, __LINE__, "js_qn_FileUtils_getValueMapFromData");
    return false;
  }
  if (f == nullptr) return true;
  qn::ValueMap map = f->getValueMapFromData(text.c_str(), count);
  if (!native_to_sevalue(map, &s.rval(), s.thisObject())) {
    qn::kit::logConversionFailure(&kQuarnModule, __LINE__, "js_qn_FileUtils_getValueMapFromData");
    return false;
  }
  return true;
}
SE_BIND_FUNC(js_qn_FileUtils_getValueMapFromData)

}  // namespace

bool js_register_qn_FileUtils(se::Object* ns) {
  QN_KIT_BEGIN(qn, FileUtils, qn::FileUtils, "FileUtils", nullptr);
  QN_KIT_METHOD(qn, FileUtils, purgeCachedEntries);
  QN_KIT_METHOD(qn, FileUtils, getStringFromFile);
  QN_KIT_METHOD(qn, FileUtils, getDataFromFile);
  kitClass.function("getFileDataFromZip", _SE(js_qn_FileUtils_getFileDataFromZip), "js_qn_FileUtils_getFileDataFromZip");
  QN_KIT_METHOD_FN(qn, FileUtils, fullPathForFilename, &fullPathForFilename);
  QN_KIT_METHOD(qn, FileUtils, fullPathFromRelativeFile);
  QN_KIT_METHOD(qn, FileUtils, setSearchPaths);
  QN_KIT_METHOD_FN(qn, FileUtils, getDefaultResourceRootPath, &defaultResourceRootPath);
  QN_KIT_METHOD(qn, FileUtils, setDefaultResourceRootPath);
  QN_KIT_SIG(qn, FileUtils, addSearchPath, 0, &addSearchPathAt);
  QN_KIT_SIG(qn, FileUtils, addSearchPath, 1, &addSearchPathBack);
  QN_KIT_METHOD_FAMILY(qn, FileUtils, addSearchPath, kit_sig_addSearchPath_0, kit_sig_addSearchPath_1);
  QN_KIT_METHOD(qn, FileUtils, getSearchPaths);
  QN_KIT_METHOD(qn, FileUtils, getOriginalSearchPaths);
  QN_KIT_METHOD(qn, FileUtils, getWritablePath);
  QN_KIT_METHOD(qn, FileUtils, setWritablePath);
  QN_KIT_METHOD(qn, FileUtils, getValueMapFromFile);
  kitClass.function("getValueMapFromData", _SE(js_qn_FileUtils_getValueMapFromData),
                    "js_qn_FileUtils_getValueMapFromData");
  QN_KIT_METHOD_FN(qn, FileUtils, writeToFile, &writeToFile);
  QN_KIT_METHOD(qn, FileUtils, writeStringToFile);
  QN_KIT_METHOD(qn, FileUtils, writeDataToFile);
  QN_KIT_METHOD_FN(qn, FileUtils, writeValueMapToFile, &writeValueMapToFile);
  QN_KIT_METHOD(qn, FileUtils, writeValueVectorToFile);
  QN_KIT_METHOD(qn, FileUtils, getSuitableFOpen);
  QN_KIT_METHOD(qn, FileUtils, getValueVectorFromFile);
  QN_KIT_METHOD(qn, FileUtils, isFileExist);
  QN_KIT_METHOD(qn, FileUtils, getFileExtension);
  QN_KIT_METHOD(qn, FileUtils, isAbsolutePath);
  QN_KIT_METHOD(qn, FileUtils, isDirectoryExist);
  QN_KIT_METHOD(qn, FileUtils, listFiles);
  QN_KIT_METHOD(qn, FileUtils, createDirectory);
  QN_KIT_METHOD(qn, FileUtils, removeDirectory);
  QN_KIT_METHOD(qn, FileUtils, removeFile);
  QN_KIT_SIG(qn, FileUtils, renameFile, 0, &renameIn);
  QN_KIT_SIG(qn, FileUtils, renameFile, 1, &renamePath);
  QN_KIT_METHOD_FAMILY(qn, FileUtils, renameFile, kit_sig_renameFile_0, kit_sig_renameFile_1);
  QN_KIT_METHOD_FN(qn, FileUtils, getFileSize, &fileSize);
  QN_KIT_METHOD(qn, FileUtils, normalizePath);
  QN_KIT_METHOD(qn, FileUtils, getFileDir);
  QN_KIT_STATIC(qn, FileUtils, getInstance);
  QN_KIT_END(qn, FileUtils);
}

bool js_register_qn_SAXParser(se::Object* ns) {
  QN_KIT_BEGIN(qn, SAXParser, qn::SAXParser, "PlistParser", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, SAXParser);  // arguments ignored
  QN_KIT_METHOD_FN(qn, PlistParser, init, &parserInit);
  QN_KIT_METHOD_FN(qn, PlistParser, parse, &parserParse);
  QN_KIT_END(qn, SAXParser);
}
