// The layer half of TestView: makes the CAMetalLayer.
#include "quartzcore/CAMetalLayer.h"

namespace qn {
namespace test {

CAMetalLayer* makeTestLayer() { return CAMetalLayer::layer(); }
void releaseTestLayer(void* layer) { static_cast<CAMetalLayer*>(layer)->release(); }

}  // namespace test
}  // namespace qn
