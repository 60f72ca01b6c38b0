/*
 * Ends the process on a broken property, writes seed files and runs a target's start-up hook. When
 * the seed flag is given, LLVMFuzzerInitialize makes the directory, lets the target's hook fill it
 * and exits before any input runs; otherwise it returns what the start-up hook returns.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace qn {
namespace fuzz {

void fail(const char* what, const std::string& detail) {
  fprintf(stderr, "fuzz property broken: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  fflush(stderr);
  abort();
}

void writeSeed(const char* dir, const std::string& name, const std::string& bytes) {
  const std::string path = std::string(dir) + "/" + name;
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check also catches bytes that fail only when the buffer is flushed, as on a
  // full disk.
  out.close();
  if (!out) {
    std::fprintf(stderr, "fuzz: cannot write the seed %s\n", path.c_str());
    std::exit(1);
  }
}

void writeSeed(const char* dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  writeSeed(dir, name, std::string(bytes.begin(), bytes.end()));
}

void copySeeds(const char* dir, const std::string& sourceDir) {
  std::error_code ec;
  // With the error code a missing directory gives an empty loop instead of an exception.
  // Subdirectories are not entered.
  for (const auto& entry : std::filesystem::directory_iterator(sourceDir, ec)) {
    if (!entry.is_regular_file()) continue;
    std::filesystem::copy_file(entry.path(), std::filesystem::path(dir) / entry.path().filename(),
                               std::filesystem::copy_options::overwrite_existing, ec);
  }
}

}  // namespace fuzz
}  // namespace qn

// libFuzzer calls this before the first input; the replay driver does too. "-quarn_write_seeds=DIR" makes
// the program write its seed corpus into DIR and exit (libFuzzer ignores the flag otherwise).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static const char kFlag[] = "-quarn_write_seeds=";
  for (int i = 1; i < *argc; ++i) {
    const char* arg = (*argv)[i];
    // The length leaves out the terminating zero, so only the prefix is compared and DIR starts
    // right after it.
    if (strncmp(arg, kFlag, sizeof(kFlag) - 1) != 0) continue;
    const char* dir = arg + sizeof(kFlag) - 1;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // A weak function that the target does not define has a null address, so it is tested before
    // the call.
    if (QuarnFuzzWriteSeeds) QuarnFuzzWriteSeeds(dir);
    exit(0);
  }
  return QuarnFuzzInitialize ? QuarnFuzzInitialize(argc, argv) : 0;
}
