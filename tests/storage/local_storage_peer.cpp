// A second process over the same store file: opens it, prints what the listed keys hold, the count and
// the keys in order, and closes it.
//   quarn_local_storage_peer DB_PATH KEY...
// Output: "KEY=VALUE" or "KEY missing" per key, then "length=N", then "key[i]=KEY" per stored key.
#include <cstdio>
#include <string>

#include "storage/local-storage/LocalStorage.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DB_PATH KEY...\n", argv[0]);
    return 2;
  }
  if (!qn::localStorageInit(argv[1])) return 1;
  for (int i = 2; i < argc; ++i) {
    std::string value;
    if (qn::localStorageGetItem(argv[i], &value)) {
      std::printf("%s=%s\n", argv[i], value.c_str());
    } else {
      std::printf("%s missing\n", argv[i]);
    }
  }
  int32_t length = 0;
  qn::localStorageGetLength(length);
  std::printf("length=%d\n", length);
  for (int32_t i = 0; i < length; ++i) {
    std::string key;
    qn::localStorageGetKey(i, &key);
    std::printf("key[%d]=%s\n", i, key.c_str());
  }
  qn::localStorageFree();
  return 0;
}
