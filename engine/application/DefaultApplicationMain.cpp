// Kept in a file of its own so that the linker takes it only when no program object defines the game's
// entry: a program that links no game then starts nothing.
#include "application/ApplicationManager.h"
#include "base/Log.h"

__attribute__((weak)) int application_main(int /*argc*/, const char** /*argv*/) {
  QN_LOGE("No game application is linked into this program");
  return -1;
}
