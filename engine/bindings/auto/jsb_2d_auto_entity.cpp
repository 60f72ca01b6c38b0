// The 2D renderer module, second part: render entities, the model proxy and the batcher on "n2d". A static
// entity's four draw infos live inside it: their script objects keep the entity's script object (and so the
// entity) alive. Indices past the static draw infos or the dynamic list give null.
#include "2d/renderer/Batcher2d.h"
#include "2d/renderer/RenderEntity.h"
#include "2d/renderer/UIMeshBuffer.h"
#include "2d/renderer/UIModelProxy.h"
#include "bindings/auto/jsb_2d_auto_internal.h"
#include "bindings/kit/DetachOnDelete.h"
#include "core/Root.h"
#include "core/scene-graph/Node.h"
#include "renderer/gfx-base/GFXSampler.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "scene/Model.h"
// The module of this source's reports, named again here: in a batch the header is read once.
#undef QN_KIT_MODULE
#define QN_KIT_MODULE ::qn::n2d::k2dModule

using qn::Batcher2d;
using qn::RenderDrawInfo;
using qn::RenderEntity;
using qn::RenderEntityType;
using qn::UIModelProxy;

QN_KIT_CLASS_GLOBALS(qn, RenderEntity)
QN_KIT_CLASS_GLOBALS(qn, UIModelProxy)
QN_KIT_CLASS_GLOBALS(qn, Batcher2d)

namespace {

// A draw info of the entity for script; a static one keeps the entity's script object alive.
bool drawInfoTo(se::State& s, RenderEntity& entity, RenderDrawInfo* info, se::Value* out) {
  if (!qn::kit::wrapPointerWithClass(info, js_qn_RenderDrawInfo_class, out)) return false;
  if (info != nullptr && entity.getRenderEntityType() == RenderEntityType::STATIC && out->isObject()) {
    qn::kit::keepAlive(out->toObject(), s.thisObject());
  }
  return true;
}

template <const auto& D>
bool getStaticRenderDrawInfoBody(se::State& s) {
  if (!qn::n2d::argCount(s, D.line, 1)) return false;
  auto* self = qn::n2d::selfOf<RenderEntity>(s);
  if (self == nullptr) return true;
  uint32_t index = 0;
  if (!qn::kit::fromScript(s.args()[0], &index, s.thisObject(), &qn::n2d::k2dModule)) {
    qn::kit::logArgRefused(&qn::n2d::k2dModule, D.line, D.name, s, 0, "a number");
    return false;
  }
  return drawInfoTo(s, *self, self->getStaticRenderDrawInfo(index), &s.rval());
}

template <const auto& D>
bool getRenderDrawInfoAtBody(se::State& s) {
  if (!qn::n2d::argCount(s, D.line, 1)) return false;
  auto* self = qn::n2d::selfOf<RenderEntity>(s);
  if (self == nullptr) return true;
  uint32_t index = 0;
  if (!qn::kit::fromScript(s.args()[0], &index, s.thisObject(), &qn::n2d::k2dModule)) {
    qn::kit::logArgRefused(&qn::n2d::k2dModule, D.line, D.name, s, 0, "a number");
    return false;
  }
  return drawInfoTo(s, *self, self->getRenderDrawInfoAt(index), &s.rval());
}

// Four elements whatever the count in use; null on a dynamic entity, which has no static draw infos.
template <const auto& D>
bool getStaticRenderDrawInfosBody(se::State& s) {
  if (!qn::n2d::argCount(s, D.line, 0)) return false;
  auto* self = qn::n2d::selfOf<RenderEntity>(s);
  if (self == nullptr) return true;
  if (self->getStaticRenderDrawInfos() == nullptr) {
    s.rval().setNull();
    return true;
  }
  se::HandleObject arr(se::Object::createArrayObject(RenderEntity::STATIC_DRAW_INFO_CAPACITY));
  se::Value element;
  for (uint32_t i = 0; i < RenderEntity::STATIC_DRAW_INFO_CAPACITY; ++i) {
    drawInfoTo(s, *self, self->getStaticRenderDrawInfo(i), &element);
    arr->setArrayElement(i, element);
  }
  s.rval().setObject(arr.get());
  return true;
}

RenderEntity* makeEntity(uint8_t type) {
  return new (std::nothrow) RenderEntity(static_cast<RenderEntityType>(type));
}
Batcher2d* makeBatcher() { return new (std::nothrow) Batcher2d(); }
Batcher2d* makeBatcherFor(qn::Root* root) { return new (std::nothrow) Batcher2d(root); }

}  // namespace

bool js_register_qn_RenderEntity(se::Object* ns) {
  QN_KIT_BEGIN(qn, RenderEntity, RenderEntity, "RenderEntity", nullptr);
  QN_KIT_CTOR(&makeEntity);
  QN_KIT_PROP(node, &KitSelf::getNode, &KitSelf::setNode);
  QN_KIT_PROP(renderTransform, &KitSelf::getRenderTransform, &KitSelf::setRenderTransform);
  // Set as an unsigned 32-bit number, low 8 bits kept; the entity keeps at most its four static draw infos.
  QN_KIT_PROP(staticDrawInfoSize, &KitSelf::getStaticDrawInfoSize,
              +[](RenderEntity& e, uint32_t n) { e.setStaticDrawInfoSize(static_cast<uint8_t>(n)); });
  QN_KIT_PROP(stencilStage, +[](RenderEntity& e) { return static_cast<uint8_t>(e.getStencilStage()); },
              +[](RenderEntity& e, uint32_t v) { e.setStencilStage(static_cast<qn::StencilStage>(static_cast<uint8_t>(v))); });
  // The dynamic draw infos' script objects are kept while the entity lists them.
  QN_KIT_METHOD_FN(addDynamicRenderDrawInfo, +[](RenderEntity& e, qn::n2d::HeldObject<RenderDrawInfo> d) {
    e.addDynamicRenderDrawInfo(d.value, std::move(d.keep));
  });
  QN_KIT_METHOD_FN(setDynamicRenderDrawInfo, +[](RenderEntity& e, qn::n2d::HeldObject<RenderDrawInfo> d, uint32_t i) {
    e.setDynamicRenderDrawInfo(d.value, i, std::move(d.keep));
  });
  QN_KIT_METHOD(removeDynamicRenderDrawInfo);
  QN_KIT_METHOD(clearDynamicRenderDrawInfos);
  QN_KIT_METHOD(clearStaticRenderDrawInfos);
  QN_KIT_METHOD(getIsMask);
  QN_KIT_METHOD(getIsSubMask);
  QN_KIT_METHOD(getIsMaskInverted);
  QN_KIT_METHOD(getUseLocal);
  QN_KIT_METHOD(setUseLocal);
  N2D_RAW_METHOD(getStaticRenderDrawInfo, getStaticRenderDrawInfoBody);
  N2D_RAW_METHOD(getStaticRenderDrawInfos, getStaticRenderDrawInfosBody);
  N2D_BUFFER_METHOD(getEntitySharedBufferForJS, RenderEntity,
                    +[](const RenderEntity& e) { return e.getEntitySharedBufferForJS(); });
  QN_KIT_METHOD(setColorDirty);
  QN_KIT_METHOD(getColorAlpha);
  QN_KIT_METHOD(getLocalOpacity);
  QN_KIT_METHOD(getOpacity);
  QN_KIT_METHOD(setOpacity);
  QN_KIT_METHOD(getRenderDrawInfosSize);
  N2D_RAW_METHOD(getRenderDrawInfoAt, getRenderDrawInfoAtBody);
  QN_KIT_END();
}

// The batcher keeps plain pointers to the mesh buffers: each buffer's script object (its wrapper owns it)
// is held per batcher and accessor until a later sync replaces them or the batcher goes, whatever becomes of
// the list (the script may empty it after the sync) or of the batcher's own script object.
std::shared_ptr<void> keepMeshBuffers(const std::vector<qn::UIMeshBuffer*>& buffers) {
  auto keep = std::make_shared<std::vector<std::shared_ptr<void>>>();
  if (!se::NativePtrToObjectMap::isValid()) return keep;
  for (qn::UIMeshBuffer* buffer : buffers) {
    if (buffer == nullptr || !se::NativePtrToObjectMap::contains(buffer)) continue;
    // Every wrapper of the buffer: the one that owns it is among them.
    for (se::Object* wrapper : se::NativePtrToObjectMap::find(buffer)) keep->push_back(qn::n2d::keepRooted(wrapper));
  }
  return keep;
}

template <const auto& D>
bool syncMeshBuffersBody(se::State& s) {
  if (!qn::n2d::argCount(s, D.line, 2)) return false;
  auto* self = qn::n2d::selfOf<Batcher2d>(s);
  if (self == nullptr) return true;
  uint16_t accId = 0;
  std::vector<qn::UIMeshBuffer*> buffers;
  if (!qn::kit::fromScript(s.args()[0], &accId, s.thisObject(), &qn::n2d::k2dModule)) {
    qn::kit::logArgRefused(&qn::n2d::k2dModule, D.line, D.name, s, 0, "a number");
    return false;
  }
  if (!qn::kit::fromScript(s.args()[1], &buffers, s.thisObject(), &qn::n2d::k2dModule)) {
    qn::kit::logArgRefused(&qn::n2d::k2dModule, D.line, D.name, s, 1, "an array of UIMeshBuffer objects");
    return false;
  }
  std::shared_ptr<void> keep = keepMeshBuffers(buffers);
  self->syncMeshBuffersToNative(accId, std::move(buffers));
  qn::n2d::holdFor(self, accId, std::move(keep));
  return true;
}

bool js_register_qn_UIModelProxy(se::Object* ns) {
  QN_KIT_BEGIN(qn, UIModelProxy, UIModelProxy, "UIModelProxy", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_METHOD(initModel);
  QN_KIT_METHOD(activeSubModels);
  QN_KIT_METHOD(uploadData);
  QN_KIT_METHOD(destroy);
  QN_KIT_METHOD(clear);
  QN_KIT_METHOD(getModel);
  QN_KIT_METHOD(updateModels);
  QN_KIT_METHOD(attachDrawInfo);
  QN_KIT_METHOD(attachNode);
  QN_KIT_METHOD(clearModels);
  QN_KIT_END();
}

namespace {
// A batcher that goes (its root destroyed, or its script object collected) detaches the wrappers kept of it
// and lets go of the mesh buffers it held for script.
void batcherDeleted(Batcher2d* batcher) {
  qn::kit::detachBorrowedWrappers(batcher);
  if (std::this_thread::get_id() == qn::kit::gDeleteNoticeThread) qn::n2d::releaseHoldsOf(batcher);
}
}  // namespace

bool js_register_qn_Batcher2d(se::Object* ns) {
  // Handed out by its owner, which deletes it: kept wrappers are detached as it goes.
  qn::kit::detachWrappersOnDelete<Batcher2d>();
  qn::setDeleteListener<Batcher2d>(&batcherDeleted);
  QN_KIT_BEGIN(qn, Batcher2d, Batcher2d, "Batcher2d", nullptr);
  QN_KIT_CTOR_SIG(0, &makeBatcher);
  QN_KIT_CTOR_SIG(1, &makeBatcherFor);
  QN_KIT_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_1);
  N2D_RAW_METHOD(syncMeshBuffersToNative, syncMeshBuffersBody);
  QN_KIT_METHOD(initialize);
  QN_KIT_METHOD(update);
  QN_KIT_METHOD(uploadBuffers);
  QN_KIT_METHOD(reset);
  QN_KIT_METHOD_FN(syncRootNodesToNative, +[](Batcher2d& b, std::vector<qn::Node*> nodes) {
    b.syncRootNodesToNative(std::move(nodes));
  });
  QN_KIT_METHOD(releaseDescriptorSetCache);
  QN_KIT_METHOD_COPY(getDefaultAttribute);
  QN_KIT_METHOD(handlePostRender);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
