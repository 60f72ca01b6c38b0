// The 2D renderer module, first part: the layout blocks, mesh buffers and draw infos on "n2d", and the
// module registration. Memory script shares with the batcher crosses as addresses with their byte length;
// the script array behind an address stays alive while the engine stores it. Engine objects assigned to a
// draw info are held by reference while assigned.
#include "2d/renderer/Render2dLayout.h"
#include "2d/renderer/RenderDrawInfo.h"
#include "2d/renderer/RenderEntity.h"
#include "2d/renderer/UIMeshBuffer.h"
#include "bindings/auto/jsb_2d_auto_internal.h"
#include "core/Root.h"
#include "core/assets/Material.h"
#include "core/scene-graph/Node.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDescriptorSetLayout.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/gfx-base/GFXSampler.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "scene/Model.h"

using qn::EntityAttrLayout;
using qn::LocalDSBF;
using qn::MeshBufferLayout;
using qn::Render2dLayout;
using qn::RenderDrawInfo;
using qn::UIMeshBuffer;
using qn::n2d::ScriptArray;

QN_KIT_CLASS_GLOBALS(qn, MeshBufferLayout)
QN_KIT_CLASS_GLOBALS(qn, UIMeshBuffer)
QN_KIT_CLASS_GLOBALS(qn, Render2dLayout)
QN_KIT_CLASS_GLOBALS(qn, LocalDSBF)
QN_KIT_CLASS_GLOBALS(qn, RenderDrawInfo)
QN_KIT_CLASS_GLOBALS(qn, EntityAttrLayout)

bool js_register_qn_MeshBufferLayout(se::Object* ns) {
  QN_KIT_BEGIN(qn, MeshBufferLayout, MeshBufferLayout, "MeshBufferLayout", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, MeshBufferLayout);
  QN_KIT_FIELD(qn, MeshBufferLayout, byteOffset);
  QN_KIT_FIELD(qn, MeshBufferLayout, vertexOffset);
  QN_KIT_FIELD(qn, MeshBufferLayout, indexOffset);
  QN_KIT_FIELD(qn, MeshBufferLayout, dirtyMark);
  QN_KIT_END(qn, MeshBufferLayout);
}

bool js_register_qn_UIMeshBuffer(se::Object* ns) {
  QN_KIT_BEGIN(qn, UIMeshBuffer, UIMeshBuffer, "UIMeshBuffer", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, UIMeshBuffer);
  N2D_DATA_PROP(UIMeshBuffer, vData, UIMeshBuffer, float, "float", +[](const UIMeshBuffer& m) { return m.getVData(); },
                +[](UIMeshBuffer& m, float* p, uint64_t n, std::shared_ptr<void> k) { m.setVData(p, n, std::move(k)); });
  N2D_DATA_PROP(UIMeshBuffer, iData, UIMeshBuffer, uint16_t, "uint16_t",
                +[](const UIMeshBuffer& m) { return m.getIData(); },
                +[](UIMeshBuffer& m, uint16_t* p, uint64_t n, std::shared_ptr<void> k) { m.setIData(p, n, std::move(k)); });
  QN_KIT_SIG(qn, UIMeshBuffer, initialize, 0,
             +[](UIMeshBuffer& m, std::vector<qn::gfx::Attribute> attrs, bool own) { m.initialize(std::move(attrs), own); });
  QN_KIT_SIG(qn, UIMeshBuffer, initialize, 1,
             +[](UIMeshBuffer& m, std::vector<qn::gfx::Attribute> attrs) { m.initialize(std::move(attrs), false); });
  QN_KIT_METHOD_FAMILY(qn, UIMeshBuffer, initialize, kit_sig_initialize_0, kit_sig_initialize_1);
  QN_KIT_METHOD(qn, UIMeshBuffer, reset);
  QN_KIT_METHOD(qn, UIMeshBuffer, destroy);
  QN_KIT_METHOD(qn, UIMeshBuffer, uploadBuffers);
  // A block shorter than the 16-byte layout is refused (the engine reads all four fields).
  N2D_DATA_METHOD(UIMeshBuffer, syncSharedBufferToNative, UIMeshBuffer, +[](UIMeshBuffer& m, ScriptArray& a) {
    return m.syncSharedBufferToNative(static_cast<uint32_t*>(a.data), a.bytes, std::move(a.keep));
  });
  QN_KIT_END(qn, UIMeshBuffer);
}

bool js_register_qn_Render2dLayout(se::Object* ns) {
  QN_KIT_BEGIN(qn, Render2dLayout, Render2dLayout, "Render2dLayout", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, Render2dLayout);
  QN_KIT_FIELD(qn, Render2dLayout, position);
  QN_KIT_FIELD(qn, Render2dLayout, uv);
  QN_KIT_FIELD(qn, Render2dLayout, color);
  QN_KIT_END(qn, Render2dLayout);
}

bool js_register_qn_LocalDSBF(se::Object* ns) {
  QN_KIT_BEGIN(qn, LocalDSBF, LocalDSBF, "LocalDSBF", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, LocalDSBF);
  // Each field holds one reference on its object while it names it.
  QN_KIT_PROP(qn, LocalDSBF, ds, +[](LocalDSBF& l) { return l.ds; },
              +[](LocalDSBF& l, qn::gfx::DescriptorSet* d) { l.setDs(d); });
  QN_KIT_PROP(qn, LocalDSBF, uboBuf, +[](LocalDSBF& l) { return l.uboBuf; },
              +[](LocalDSBF& l, qn::gfx::Buffer* b) { l.setUboBuf(b); });
  QN_KIT_END(qn, LocalDSBF);
}

bool js_register_qn_RenderDrawInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, RenderDrawInfo, RenderDrawInfo, "RenderDrawInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, RenderDrawInfo);
  QN_KIT_PROP(qn, RenderDrawInfo, bufferId, &KitSelf::getBufferId, &KitSelf::setBufferId);
  QN_KIT_PROP(qn, RenderDrawInfo, accId, &KitSelf::getAccId, &KitSelf::setAccId);
  QN_KIT_PROP(qn, RenderDrawInfo, vertexOffset, &KitSelf::getVertexOffset, &KitSelf::setVertexOffset);
  QN_KIT_PROP(qn, RenderDrawInfo, indexOffset, &KitSelf::getIndexOffset, &KitSelf::setIndexOffset);
  QN_KIT_PROP(qn, RenderDrawInfo, vbCount, &KitSelf::getVbCount, &KitSelf::setVbCount);
  QN_KIT_PROP(qn, RenderDrawInfo, ibCount, &KitSelf::getIbCount, &KitSelf::setIbCount);
  QN_KIT_PROP(qn, RenderDrawInfo, vertDirty, &KitSelf::getVertDirty, &KitSelf::setVertDirty);
  QN_KIT_PROP(qn, RenderDrawInfo, dataHash, &KitSelf::getDataHash, &KitSelf::setDataHash);
  QN_KIT_PROP(qn, RenderDrawInfo, isMeshBuffer, &KitSelf::getIsMeshBuffer, &KitSelf::setIsMeshBuffer);
  N2D_DATA_PROP(RenderDrawInfo, vbBuffer, RenderDrawInfo, float, "float",
                +[](const RenderDrawInfo& d) { return d.getVbBuffer().data; },
                +[](RenderDrawInfo& d, float* p, uint64_t n, std::shared_ptr<void> k) { d.setVbBuffer(p, n, std::move(k)); });
  N2D_DATA_PROP(RenderDrawInfo, ibBuffer, RenderDrawInfo, uint16_t, "uint16_t",
                +[](const RenderDrawInfo& d) { return d.getIbBuffer().data; },
                +[](RenderDrawInfo& d, uint16_t* p, uint64_t n, std::shared_ptr<void> k) { d.setIbBuffer(p, n, std::move(k)); });
  N2D_DATA_PROP(RenderDrawInfo, vDataBuffer, RenderDrawInfo, float, "float",
                +[](const RenderDrawInfo& d) { return d.getVDataBuffer().data; },
                +[](RenderDrawInfo& d, float* p, uint64_t n, std::shared_ptr<void> k) { d.setVDataBuffer(p, n, std::move(k)); });
  N2D_DATA_PROP(RenderDrawInfo, iDataBuffer, RenderDrawInfo, uint16_t, "uint16_t",
                +[](const RenderDrawInfo& d) { return d.getIDataBuffer().data; },
                +[](RenderDrawInfo& d, uint16_t* p, uint64_t n, std::shared_ptr<void> k) { d.setIDataBuffer(p, n, std::move(k)); });
  QN_KIT_PROP(qn, RenderDrawInfo, material, &KitSelf::getMaterial, &KitSelf::setMaterial);
  QN_KIT_PROP(qn, RenderDrawInfo, texture, &KitSelf::getTexture, &KitSelf::setTexture);
  QN_KIT_PROP(qn, RenderDrawInfo, sampler, &KitSelf::getSampler, &KitSelf::setSampler);
  QN_KIT_PROP(qn, RenderDrawInfo, model, &KitSelf::getModel, &KitSelf::setModel);
  QN_KIT_PROP(qn, RenderDrawInfo, drawInfoType, +[](RenderDrawInfo& d) { return d.attrs().drawInfoType; },
              +[](RenderDrawInfo& d, uint8_t t) { d.attrs().drawInfoType = t; });
  QN_KIT_PROP(qn, RenderDrawInfo, subNode, &KitSelf::getSubNode, &KitSelf::setSubNode);
  QN_KIT_PROP(qn, RenderDrawInfo, stride, &KitSelf::getStride, &KitSelf::setStride);
  QN_KIT_METHOD(qn, RenderDrawInfo, setMeshBuffer);
  QN_KIT_METHOD(qn, RenderDrawInfo, getMeshBuffer);
  QN_KIT_METHOD(qn, RenderDrawInfo, changeMeshBuffer);
  N2D_DATA_METHOD(RenderDrawInfo, setRender2dBufferToNative, RenderDrawInfo, +[](RenderDrawInfo& d, ScriptArray& a) {
    d.setRender2dBufferToNative(static_cast<float*>(a.data), a.bytes, std::move(a.keep));
    return true;
  });
  N2D_BUFFER_METHOD(RenderDrawInfo, getAttrSharedBufferForJS, RenderDrawInfo,
                    +[](const RenderDrawInfo& d) { return d.getAttrSharedBufferForJS(); });
  QN_KIT_METHOD(qn, RenderDrawInfo, requestIA);
  QN_KIT_METHOD(qn, RenderDrawInfo, uploadBuffers);
  QN_KIT_METHOD(qn, RenderDrawInfo, resetMeshIA);
  QN_KIT_METHOD(qn, RenderDrawInfo, getLocalDes);
  QN_KIT_METHOD(qn, RenderDrawInfo, updateLocalDescriptorSet);
  QN_KIT_END(qn, RenderDrawInfo);
}

bool js_register_qn_EntityAttrLayout(se::Object* ns) {
  QN_KIT_BEGIN(qn, EntityAttrLayout, EntityAttrLayout, "EntityAttrLayout", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, EntityAttrLayout);
  QN_KIT_FIELD(qn, EntityAttrLayout, localOpacity);
  QN_KIT_FIELD(qn, EntityAttrLayout, colorR);
  QN_KIT_FIELD(qn, EntityAttrLayout, colorG);
  QN_KIT_FIELD(qn, EntityAttrLayout, colorB);
  QN_KIT_FIELD(qn, EntityAttrLayout, colorA);
  QN_KIT_FIELD(qn, EntityAttrLayout, maskMode);
  QN_KIT_FIELD(qn, EntityAttrLayout, colorDirtyBit);
  QN_KIT_FIELD(qn, EntityAttrLayout, enabledIndex);
  QN_KIT_FIELD(qn, EntityAttrLayout, useLocal);
  QN_KIT_END(qn, EntityAttrLayout);
}

bool register_all_2d(se::Object* global) {
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "n2d", &holder);
  qn::n2d::releaseKeepersAtCleanup();
  js_register_qn_MeshBufferLayout(ns);
  js_register_qn_UIMeshBuffer(ns);
  js_register_qn_Render2dLayout(ns);
  js_register_qn_LocalDSBF(ns);
  js_register_qn_RenderDrawInfo(ns);
  js_register_qn_EntityAttrLayout(ns);
  js_register_qn_RenderEntity(ns);
  js_register_qn_UIModelProxy(ns);
  js_register_qn_Batcher2d(ns);
  return true;
}
