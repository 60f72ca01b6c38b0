// The driver of fuzz targets outside the fuzz preset: runs every input of the given files and directories
// and of the target's own seed generator once, so the corpus stays a regression test in every build. A
// broken property or a sanitizer report ends the process with the input's name on stderr.
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzSupport.h"

namespace {

bool runFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fprintf(stderr, "replay: cannot read %s\n", path.c_str());
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fprintf(stderr, "Running: %s\n", path.c_str());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return true;
}

// Files of a directory in name order, so a failure names the same input on every machine.
bool runPath(const std::filesystem::path& path, size_t* count) {
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) {
    if (!std::filesystem::exists(path, ec)) return true;  // a corpus directory not made yet
    ++*count;
    return runFile(path);
  }
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(path, ec))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    ++*count;
    if (!runFile(f)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  LLVMFuzzerInitialize(&argc, &argv);
  size_t count = 0;
  for (int i = 1; i < argc; ++i)
    if (!runPath(argv[i], &count)) return 1;
  if (QuarnFuzzWriteSeeds) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarn-seeds-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      fprintf(stderr, "replay: no scratch directory for the seeds\n");
      return 1;
    }
    QuarnFuzzWriteSeeds(pattern.c_str());
    bool ok = runPath(pattern, &count);
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
    if (!ok) return 1;
  }
  if (count == 0) {
    fprintf(stderr, "replay: no inputs: give the target a corpus or a seed generator\n");
    return 1;
  }
  fprintf(stderr, "replay: %zu inputs ran clean\n", count);
  return 0;
}
