#pragma once
// Head-mounted display hooks around each frame. No platform of ours offers one; the engine asks for it so
// that a platform that does can take part in the tick.
#include "platform/interfaces/OSInterface.h"

namespace qn {

class IXRInterface : public OSInterface {
 public:
  virtual void onRenderFrameBegin() = 0;
  virtual void onRenderFrameEnd() = 0;
};

}  // namespace qn
