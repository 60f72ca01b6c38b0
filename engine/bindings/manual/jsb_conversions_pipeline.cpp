#include "bindings/manual/jsb_conversions_pipeline.h"

#include <memory>

#include "base/Log.h"
#include "bindings/kit/Kit.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/gfx-base/GFXShader.h"
#include "renderer/gfx-base/GFXTexture.h"

namespace {

constexpr qn::kit::Module kConversions{"bindings/manual/jsb_conversions_pipeline"};
using qn::pipeline::RenderPass;

// A sort record handed to script for one call: the existing wrapper of that record when there is one
// (left alone), else a new non-owning view that the call detaches when it returns.
struct RecordArg {
  se::Object* made{nullptr};
  bool wrap(const RenderPass& record, se::Value* out) {
    bool cached = false;
    auto* p = const_cast<RenderPass*>(&record);
    qn::kit::wrapPointer(p, out, &cached);
    if (!cached && out->isObject()) {
      made = out->toObject();
      made->incRef();
    }
    return out->isObject();
  }
  ~RecordArg() {
    if (made == nullptr) return;
    if (auto* holder = dynamic_cast<se::RawRefPrivateObject<RenderPass>*>(made->getPrivateObject())) {
      holder->forget();
      made->refreshPrivateData();  // out of the pointer map; members now find no native record
    }
    made->decRef();
  }
};

}  // namespace

bool sevalue_to_native(const se::Value& from, qn::pipeline::RenderQueueSortFunc* to, se::Object* ctx) {
  if (from.isNullOrUndefined()) {
    *to = nullptr;
    return true;
  }
  if (!from.isObject() || !from.toObject()->isFunction()) return false;
  std::shared_ptr<qn::kit::ScriptCallbackState> state = qn::kit::makeScriptCallbackState(from, ctx);
  if (!state) return false;
  *to = [state](const RenderPass& a, const RenderPass& b) -> bool {
    if (!qn::kit::onScriptCallbackThread(*state)) {
      qn::kit::logCallbackOffThread(true);
      return false;
    }
    se::ValueArray args(2);
    RecordArg first;
    RecordArg second;
    if (!first.wrap(a, &args[0]) || !second.wrap(b, &args[1])) return false;
    se::Value rval;
    if (!qn::kit::callScriptCallback(*state, args, &rval)) return false;
    if (rval.isBoolean()) return rval.toBoolean();
    if (rval.isNumber()) {
      const double d = rval.toDouble();
      return d != 0 && d == d;
    }
    return false;  // undefined, null, strings, objects and big integers do not count as "before"
  };
  return true;
}

bool sevalue_to_native(const se::Value& from, qn::pipeline_script::QuadFloats* to, se::Object* ctx) {
  qn::ScriptBytes bytes;
  if (!sevalue_to_native(from, &bytes, ctx) || bytes.data == nullptr) return false;
  if (bytes.length < 16 * sizeof(float)) {
    QN_LOGE("[warn] quad vertex data needs 16 floats (64 bytes), the buffer holds %zu bytes; nothing written",
            bytes.length);
    return false;
  }
  to->data = bytes.data;
  return true;
}

bool sevalue_to_native(const se::Value& from, qn::pipeline_script::CompositeMode* to, se::Object* ctx) {
  int32_t mode = 0;
  if (!qn::kit::fromScript(from, &mode, ctx, &kConversions)) return false;
  if (mode < 0) {
    QN_LOGE("[warn] composite mode %d refused: modes start at 0", mode);
    return false;
  }
  to->value = static_cast<uint32_t>(mode);
  return true;
}

namespace {

// One script-held copy of an item and the references it keeps. The references are taken on what the
// item named when copied, so script that reassigns the copy's fields cannot unbalance them.
struct HeldInstancedItem {
  explicit HeldInstancedItem(const qn::pipeline::InstancedItem& from)
  : item(from),
    vb(from.vb),
    indexBuffer(from.indexBuffer),
    ia(from.ia),
    shader(from.shader),
    descriptorSet(from.descriptorSet),
    lightingMap(from.lightingMap),
    cubemap(from.reflectionProbeCubemap),
    planarMap(from.reflectionProbePlanarMap),
    blendCubemap(from.reflectionProbeBlendCubemap) {
    item.data = nullptr;
  }
  qn::pipeline::InstancedItem item;
  qn::IntrusivePtr<qn::gfx::Buffer> vb;
  qn::IntrusivePtr<qn::gfx::Buffer> indexBuffer;
  qn::IntrusivePtr<qn::gfx::InputAssembler> ia;
  qn::IntrusivePtr<qn::gfx::Shader> shader;
  qn::IntrusivePtr<qn::gfx::DescriptorSet> descriptorSet;
  qn::IntrusivePtr<qn::gfx::Texture> lightingMap;
  qn::IntrusivePtr<qn::gfx::Texture> cubemap;
  qn::IntrusivePtr<qn::gfx::Texture> planarMap;
  qn::IntrusivePtr<qn::gfx::Texture> blendCubemap;
};

}  // namespace

bool native_to_sevalue(const qn::pipeline_script::InstancedItemCopies& from, se::Value* to, se::Object* /*ctx*/) {
  se::Class* cls = qn::kit::classOf<qn::pipeline::InstancedItem>();
  se::HandleObject arr(se::Object::createArrayObject(from.items.size()));
  se::Value element;
  for (size_t i = 0; i < from.items.size(); ++i) {
    element.setNull();
    if (cls != nullptr) {
      auto held = std::make_shared<HeldInstancedItem>(from.items[i]);
      // The holder shares the copy's owner: the references go when the script object is collected.
      std::shared_ptr<qn::pipeline::InstancedItem> item(held, &held->item);
      auto* holder = new (std::nothrow) se::SharedPtrPrivateObject<qn::pipeline::InstancedItem>(std::move(item));
      if (holder != nullptr) qn::kit::attachNew(cls, holder, &element, true, nullptr);
    }
    arr->setArrayElement(static_cast<uint32_t>(i), element);
  }
  to->setObject(arr.get(), false);
  return true;
}
