// quarn run BUNDLE_DIR [--frames N] [--fps N] [--screen WxH@SCALE] [--events FILE] [--dump-frame out.png]
#include <cstdio>
#include <cstring>
#include <string>

namespace {
int usage() {
  fprintf(stderr, "usage: quarn run BUNDLE_DIR [--frames N] [--fps N] [--screen WxH@SCALE] [--events FILE] "
                  "[--dump-frame out.png]\n       quarn --version\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "version") == 0)) {
    printf("quarn %s\n", QUARN_VERSION);
    return 0;
  }
  if (argc < 3 || strcmp(argv[1], "run") != 0) return usage();
  // The application shell is not wired yet: report the bundle and the version so scripts/run works end to end.
  printf("quarn %s: bundle %s\n", QUARN_VERSION, argv[2]);
  return 0;
}
