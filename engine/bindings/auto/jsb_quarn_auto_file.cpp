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
  QN_KIT_METHOD(purgeCachedEntries);
  QN_KIT_METHOD(getStringFromFile);
  QN_KIT_METHOD(getDataFromFile);
  kitClass.function("getFileDataFromZip", _SE(js_qn_FileUtils_getFileDataFromZip), "js_qn_FileUtils_getFileDataFromZip");
  QN_KIT_METHOD_FN(fullPathForFilename, &fullPathForFilename);
  QN_KIT_METHOD(fullPathFromRelativeFile);
  QN_KIT_METHOD(setSearchPaths);
  QN_KIT_METHOD_FN(getDefaultResourceRootPath, &defaultResourceRootPath);
  QN_KIT_METHOD(setDefaultResourceRootPath);
  QN_KIT_SIG(addSearchPath, 0, &addSearchPathAt);
  QN_KIT_SIG(addSearchPath, 1, &addSearchPathBack);
  QN_KIT_METHOD_FAMILY(addSearchPath, kit_sig_addSearchPath_0, kit_sig_addSearchPath_1);
  QN_KIT_METHOD(getSearchPaths);
  QN_KIT_METHOD(getOriginalSearchPaths);
  QN_KIT_METHOD(getWritablePath);
  QN_KIT_METHOD(setWritablePath);
  QN_KIT_METHOD(getValueMapFromFile);
  kitClass.function("getValueMapFromData", _SE(js_qn_FileUtils_getValueMapFromData),
                    "js_qn_FileUtils_getValueMapFromData");
  QN_KIT_METHOD_FN(writeToFile, &writeToFile);
  QN_KIT_METHOD(writeStringToFile);
  QN_KIT_METHOD(writeDataToFile);
  QN_KIT_METHOD_FN(writeValueMapToFile, &writeValueMapToFile);
  QN_KIT_METHOD(writeValueVectorToFile);
  QN_KIT_METHOD(getSuitableFOpen);
  QN_KIT_METHOD(getValueVectorFromFile);
  QN_KIT_METHOD(isFileExist);
  QN_KIT_METHOD(getFileExtension);
  QN_KIT_METHOD(isAbsolutePath);
  QN_KIT_METHOD(isDirectoryExist);
  QN_KIT_METHOD(listFiles);
  QN_KIT_METHOD(createDirectory);
  QN_KIT_METHOD(removeDirectory);
  QN_KIT_METHOD(removeFile);
  QN_KIT_SIG(renameFile, 0, &renameIn);
  QN_KIT_SIG(renameFile, 1, &renamePath);
  QN_KIT_METHOD_FAMILY(renameFile, kit_sig_renameFile_0, kit_sig_renameFile_1);
  QN_KIT_METHOD_FN(getFileSize, &fileSize);
  QN_KIT_METHOD(normalizePath);
  QN_KIT_METHOD(getFileDir);
  QN_KIT_STATIC(getInstance);
  QN_KIT_END();
}

bool js_register_qn_SAXParser(se::Object* ns) {
  QN_KIT_BEGIN_RENAMED(qn, SAXParser, PlistParser, qn::SAXParser, "PlistParser", nullptr);
  QN_KIT_CTOR_DEFAULT();  // arguments ignored
  QN_KIT_METHOD_FN(init, &parserInit);
  QN_KIT_METHOD_FN(parse, &parserParse);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
