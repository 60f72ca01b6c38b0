#pragma once
// Shared helpers of the application-shell tests: the log capture and the process-wide platform set up once.
#include <string>
#include <vector>

#include "base/Log.h"
#include "support/LogCapture.h"

namespace qn {
namespace test {


// The process-wide platform, initialised once, with the main window (id 1) created, and the main bundle
// pointed at this directory's fixture bundle.
void ensurePlatformWithMainWindow();
std::string fixtureBundleDir();

}  // namespace test
}  // namespace qn
