/*
 * Takes command buffers for submission, with the actual submit left to the back end.
 */
#pragma once
#include "renderer/gfx-base/GFXObject.h"

namespace qn {
namespace gfx {

class Queue : public GFXObject, public RefCounted {
 public:
  Queue();
  ~Queue() override;

  void initialize(const QueueInfo& info);
  void destroy();

  virtual void submit(CommandBuffer* const* cmdBuffs, uint32_t count) = 0;
  // An override of the other submit() hides this overload in the derived class unless that class
  // adds a using-declaration.
  void submit(const CommandBufferList& cmdBuffs) {
    submit(cmdBuffs.data(), static_cast<uint32_t>(cmdBuffs.size()));
  }

  QueueType getType() const { return _type; }

 protected:
  virtual void doInit(const QueueInfo& info) = 0;
  virtual void doDestroy() = 0;

  QueueType _type{QueueType::GRAPHICS};
};

}  // namespace gfx
}  // namespace qn
