// The zip entries of hot-update packages, unpacked by AssetsManagerEx::decompress into the package's
// directory. Inputs are packages built from the bytes (entry names with climbs, absolute paths,
// directories, duplicates; stored or deflated contents) or the bytes themselves as an archive.
// Properties: nothing is created outside the package directory; every file the unpacking leaves holds
// the bytes FileUtils::getFileDataFromZip reads for its entry; a package reported unpacked has every file
// entry on disk under its name as qn::ZipUtils::entryNameUtf8 reads it (entries are written without the
// UTF-8 flag, so a name that is not UTF-8 reads as code page 437); the unpack bound holds; a package at the
// top of the manager's temporary directory writes nothing under the name of the update's own files (nor
// inside a folder of that name); the
// package's own archive is left as it was (no entry is written over it).
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "base/Log.h"
#include "base/ZipUtils.h"
#include "extensions/assets-manager/AssetsManagerEx.h"
#include "platform/FileUtils.h"
#include "platform/ZipEntryName.h"

namespace fs = std::filesystem;

namespace {

std::string gRoot;  // holds pkg/ (a package directory) and the manager's storage/ and storage_temp/
qn::extension::AssetsManagerEx* gManager = nullptr;
constexpr uint64_t kBound = 1 << 20;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The archive's entry names by where they land: "./a" and "a" unpack to the same file, so a file on disk is
// matched with its entry through the name's lexically normal form. A path that several entries land on maps
// to "" (which one the file holds is the archive's ambiguity, not the unpacker's: the entry reader finds the
// first, the unpacking leaves the last).
std::map<std::string, std::string> entriesByPath(const std::string& zipPath) {
  std::map<std::string, std::string> byPath;
  unzFile uf = unzOpen(zipPath.c_str());
  if (uf == nullptr) return byPath;
  for (int rc = unzGoToFirstFile(uf); rc == UNZ_OK; rc = unzGoToNextFile(uf)) {
    std::string name;
    unz_file_info info;
    if (!qn::currentZipEntry(uf, &info, &name)) break;
    const auto [it, added] = byPath.emplace(fs::path(name).lexically_normal().string(), name);
    if (!added) it->second.clear();
  }
  unzClose(uf);
  return byPath;
}

}  // namespace

extern "C" int QuarnFuzzInitialize(int*, char***) {
  qn::setLogSink([](qn::LogLevel, const char*) {});
  char pattern[] = "/tmp/quarn-hot-zip-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  gRoot = pattern;
  qn::FileUtils::getInstanceOrCreate();
  gManager = new qn::extension::AssetsManagerEx(gRoot + "/none.manifest", gRoot + "/storage");
  gManager->setMaxUnpackedSize(kBound);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qn::fuzz::Input in(data, size);
  std::error_code ec;
  fs::remove_all(gRoot + "/pkg", ec);
  fs::remove_all(gRoot + "/storage", ec);
  fs::remove_all(gRoot + "/storage_temp", ec);
  const uint8_t mode = in.byte();
  // Now and then the package lies at the top of the manager's temporary directory, beside its own files.
  const bool inTemp = (mode / 4) % 2 == 1;
  const std::string pkgDir = gRoot + (inTemp ? "/storage_temp" : "/pkg");
  fs::create_directories(pkgDir);
  const std::string zipPath = pkgDir + "/package.zip";
  std::map<std::string, bool> entries;  // name -> is a file
  if (mode % 4 == 0) {
    const std::string raw = in.rest();
    std::ofstream(zipPath, std::ios::binary).write(raw.data(), static_cast<std::streamsize>(raw.size()));
  } else {
    zipFile zf = zipOpen(zipPath.c_str(), APPEND_STATUS_CREATE);
    if (zf == nullptr) return 0;
    for (int i = 0; i < 6 && !in.empty(); ++i) {
      const uint8_t flags = in.byte();
      std::string name = in.text(48);
      if (name.empty()) continue;
      std::string content = in.text(200);
      if (flags & 1) content = std::string(static_cast<size_t>(in.byte()) << 12, content.empty() ? 'x' : content[0]);
      zip_fileinfo info{};
      if (zipOpenNewFileInZip(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, (flags & 2) ? Z_DEFLATED : 0,
                              (flags & 2) ? 6 : 0) != ZIP_OK) {
        continue;
      }
      zipWriteInFileInZip(zf, content.data(), static_cast<unsigned>(content.size()));
      zipCloseFileInZip(zf);
      std::string readAs;
      if (qn::ZipUtils::entryNameUtf8(name, false, &readAs)) entries[readAs] = name.back() != '/';
    }
    zipClose(zf, nullptr);
  }
  const std::string archive = readAll(zipPath);
  const bool unpacked = gManager->decompress(zipPath);
  qn::fuzz::check(readAll(zipPath) == archive, "zip: the unpacking wrote over the package's own archive");
  // Nothing outside the package directory.
  for (const auto& e : fs::recursive_directory_iterator(gRoot, ec)) {
    const std::string p = e.path().string();
    qn::fuzz::check(p.rfind(gRoot + "/pkg", 0) == 0 || p.rfind(gRoot + "/storage", 0) == 0,
                    "zip: something was created outside the package directory", p);
  }
  uint64_t total = 0;
  const std::map<std::string, std::string> byPath = entriesByPath(zipPath);
  for (const auto& e : fs::recursive_directory_iterator(pkgDir, ec)) {
    if (!e.is_regular_file() || e.path() == zipPath) continue;
    const std::string name = fs::relative(e.path(), pkgDir).string();
    const std::string bytes = readAll(e.path());
    total += bytes.size();
    const auto entry = byPath.find(name);
    if (entry != byPath.end() && entry->second.empty()) continue;  // several entries land here
    const std::string entryName = entry != byPath.end() ? entry->second : name;
    uint32_t n = 0;
    unsigned char* read = qn::FileUtils::getInstance()->getFileDataFromZip(zipPath, entryName, &n);
    if (read != nullptr) {
      qn::fuzz::check(std::string(reinterpret_cast<char*>(read), n) == bytes,
                      "zip: an unpacked file differs from the entry reader's bytes", name);
      free(read);
    } else {
      // A failed unpacking may leave a file it was writing; an unpacked one may not.
      qn::fuzz::check(!unpacked, "zip: a file the entry reader cannot read was unpacked", name);
    }
  }
  qn::fuzz::check(total <= kBound, "zip: the package unpacked past its bound");
  if (inTemp) {
    for (const char* own : {"project.manifest", "project.manifest.temp", "project.manifest.ready",
                            "project.manifest.deleted", "project.manifest.unpacked", "project.manifest.install",
                            "project.manifest.saved", "project.manifest.restoring"}) {
      qn::fuzz::check(!fs::exists(pkgDir + "/" + own), "zip: an entry took the name of the update's own file", own);
    }
  }
  if (unpacked) {
    for (const auto& [name, isFile] : entries) {
      if (isFile) qn::fuzz::check(fs::is_regular_file(pkgDir + "/" + name), "zip: an entry was not unpacked", name);
    }
  }
  return 0;
}

extern "C" void QuarnFuzzWriteSeeds(const char* dir) {
  using qn::fuzz::literalBytes;
  qn::fuzz::writeSeed(dir, "package", literalBytes("\1\0z/\0\0\2z/1.txt\0one\0\0z/2.txt\0two\0"));
  qn::fuzz::writeSeed(dir, "slip", literalBytes("\1\0ok.txt\0fine\0\0../../slipped.txt\0evil\0\2/tmp/abs.txt\0x\0"));
  qn::fuzz::writeSeed(dir, "bomb", literalBytes("\1\3a.bin\0z\0\xFF\3b.bin\0z\0\xFF"));
  qn::fuzz::writeSeed(dir, "names", literalBytes("\1\0caf\xE9.txt\0latin\0\0caf\xC3\xA9.txt\0utf\0\0a\xFF/b\0x\0"));
}
