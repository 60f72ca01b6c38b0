// Kept apart from the QuartzCore includes: UIKit's and QuartzCore's host layers both declare CGSize.
#include "uikit/UIView.h"

class CAMetalLayer;

namespace qn {
namespace gfx {

CAMetalLayer* metalLayerOfView(void* viewHandle) {
  if (!viewHandle) return nullptr;
  return static_cast<CAMetalLayer*>(static_cast<UIView*>(viewHandle)->layer());
}

}  // namespace gfx
}  // namespace qn
