// The 2D renderer module, first part: the layout blocks, mesh buffers and draw infos on "n2d", and the
// module registration. Memory script shares with the batcher crosses as addresses with their byte length;
// the script array behind an address stays alive while the engine stores it. Engine objects assigned to a
// draw info are held by reference while assigned; its texture and sampler keep their script objects alive.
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
// The module of this source's reports, named again here: in a batch the header is read once.
#undef QN_KIT_MODULE
// The leading :: makes the name resolve the same way in whatever namespace a kit macro expands.
// The N2D_ macros also store __LINE__, so a report about a hand-written member gives this module
// and the line of its registration.
#define QN_KIT_MODULE ::qn::n2d::k2dModule

using qn::EntityAttrLayout;
using qn::LocalDSBF;
using qn::MeshBufferLayout;
using qn::Render2dLayout;
using qn::RenderDrawInfo;
using qn::UIMeshBuffer;
using qn::n2d::HeldObject;
using qn::n2d::ScriptArray;

// The header only declares these globals; each class needs exactly one definition among the
// module's sources. The entity source uses js_qn_RenderDrawInfo_class from here to wrap the draw
// infos it hands out.
QN_KIT_CLASS_GLOBALS(qn, MeshBufferLayout)
QN_KIT_CLASS_GLOBALS(qn, UIMeshBuffer)
QN_KIT_CLASS_GLOBALS(qn, Render2dLayout)
QN_KIT_CLASS_GLOBALS(qn, LocalDSBF)
QN_KIT_CLASS_GLOBALS(qn, RenderDrawInfo)
QN_KIT_CLASS_GLOBALS(qn, EntityAttrLayout)

bool js_register_qn_MeshBufferLayout(se::Object* ns) {
  QN_KIT_BEGIN(qn, MeshBufferLayout, MeshBufferLayout, "MeshBufferLayout", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(byteOffset);
  QN_KIT_FIELD(vertexOffset);
  QN_KIT_FIELD(indexOffset);
  QN_KIT_FIELD(dirtyMark);
  QN_KIT_END();
}

// Script reads back the very arrays it assigned: the setters store an address with a keeper, and
// the getters look up the script object mapped at that address, giving null when there is none.
bool js_register_qn_UIMeshBuffer(se::Object* ns) {
  QN_KIT_BEGIN(qn, UIMeshBuffer, UIMeshBuffer, "UIMeshBuffer", nullptr);
  QN_KIT_CTOR_DEFAULT();
  // The n passed on is a length in bytes, not elements: a Float32Array of 6 values arrives as 24.
  // The unary plus turns each lambda into the plain function pointer that the constexpr DataProp
  // stores, so these lambdas cannot capture anything.
  N2D_DATA_PROP(vData, UIMeshBuffer, float, "float", +[](const UIMeshBuffer& m) { return m.getVData(); },
                +[](UIMeshBuffer& m, float* p, uint64_t n, std::shared_ptr<void> k) { m.setVData(p, n, std::move(k)); });
  // Here too n counts bytes: 6 indices of uint16_t arrive as 12.
  N2D_DATA_PROP(iData, UIMeshBuffer, uint16_t, "uint16_t",
                +[](const UIMeshBuffer& m) { return m.getIData(); },
                +[](UIMeshBuffer& m, uint16_t* p, uint64_t n, std::shared_ptr<void> k) { m.setIData(p, n, std::move(k)); });
  QN_KIT_SIG(initialize, 0,
             +[](UIMeshBuffer& m, std::vector<qn::gfx::Attribute> attrs, bool own) { m.initialize(std::move(attrs), own); });
  // The one-argument form passes false for own, so the two-argument form is the way to ask for
  // true.
  QN_KIT_SIG(initialize, 1,
             +[](UIMeshBuffer& m, std::vector<qn::gfx::Attribute> attrs) { m.initialize(std::move(attrs), false); });
  // The names come from the numbers given to QN_KIT_SIG above: number 0 makes
  // kit_sig_initialize_0. Renumbering or adding a signature means changing this list as well.
  QN_KIT_METHOD_FAMILY(initialize, kit_sig_initialize_0, kit_sig_initialize_1);
  QN_KIT_METHOD(reset);
  QN_KIT_METHOD(destroy);
  // Script's own upload: no node is drawing from it as the batcher sees it.
  QN_KIT_METHOD_FN(uploadBuffers, +[](UIMeshBuffer& m) { m.uploadBuffers(); });
  // A block shorter than the 16-byte layout is refused (the engine reads all four fields).
  N2D_DATA_METHOD(syncSharedBufferToNative, UIMeshBuffer, +[](UIMeshBuffer& m, ScriptArray& a) {
    // A false result is not returned to script as a value: dataMethodBody logs a conversion
    // failure and fails the call.
    return m.syncSharedBufferToNative(static_cast<uint32_t*>(a.data), a.bytes, std::move(a.keep));
  });
  QN_KIT_END();
}

bool js_register_qn_Render2dLayout(se::Object* ns) {
  QN_KIT_BEGIN(qn, Render2dLayout, Render2dLayout, "Render2dLayout", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(position);
  QN_KIT_FIELD(uv);
  QN_KIT_FIELD(color);
  QN_KIT_END();
}

bool js_register_qn_LocalDSBF(se::Object* ns) {
  QN_KIT_BEGIN(qn, LocalDSBF, LocalDSBF, "LocalDSBF", nullptr);
  QN_KIT_CTOR_DEFAULT();
  // Each field holds one reference on its object while it names it.
  QN_KIT_PROP(ds, +[](LocalDSBF& l) { return l.ds; },
              +[](LocalDSBF& l, qn::gfx::DescriptorSet* d) { l.setDs(d); });
  // Written through setUboBuf because storing the bare pointer would bypass the reference that the
  // field holds.
  QN_KIT_PROP(uboBuf, +[](LocalDSBF& l) { return l.uboBuf; },
              +[](LocalDSBF& l, qn::gfx::Buffer* b) { l.setUboBuf(b); });
  QN_KIT_END();
}

// Values reach a draw info in three ways: numbers through its accessors, script arrays as address,
// byte length and keeper, and engine objects as pointers, some with a keeper for their script
// object.
bool js_register_qn_RenderDrawInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, RenderDrawInfo, RenderDrawInfo, "RenderDrawInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_PROP(bufferId, &KitSelf::getBufferId, &KitSelf::setBufferId);
  QN_KIT_PROP(accId, &KitSelf::getAccId, &KitSelf::setAccId);
  QN_KIT_PROP(vertexOffset, &KitSelf::getVertexOffset, &KitSelf::setVertexOffset);
  QN_KIT_PROP(indexOffset, &KitSelf::getIndexOffset, &KitSelf::setIndexOffset);
  QN_KIT_PROP(vbCount, &KitSelf::getVbCount, &KitSelf::setVbCount);
  QN_KIT_PROP(ibCount, &KitSelf::getIbCount, &KitSelf::setIbCount);
  QN_KIT_PROP(vertDirty, &KitSelf::getVertDirty, &KitSelf::setVertDirty);
  QN_KIT_PROP(dataHash, &KitSelf::getDataHash, &KitSelf::setDataHash);
  QN_KIT_PROP(isMeshBuffer, &KitSelf::getIsMeshBuffer, &KitSelf::setIsMeshBuffer);
  // Only the address goes back to the getter's caller; the stored length is not needed, as the
  // script object is found by address.
  N2D_DATA_PROP(vbBuffer, RenderDrawInfo, float, "float",
                +[](const RenderDrawInfo& d) { return d.getVbBuffer().data; },
                +[](RenderDrawInfo& d, float* p, uint64_t n, std::shared_ptr<void> k) { d.setVbBuffer(p, n, std::move(k)); });
  N2D_DATA_PROP(ibBuffer, RenderDrawInfo, uint16_t, "uint16_t",
                +[](const RenderDrawInfo& d) { return d.getIbBuffer().data; },
                +[](RenderDrawInfo& d, uint16_t* p, uint64_t n, std::shared_ptr<void> k) { d.setIbBuffer(p, n, std::move(k)); });
  N2D_DATA_PROP(vDataBuffer, RenderDrawInfo, float, "float",
                +[](const RenderDrawInfo& d) { return d.getVDataBuffer().data; },
                +[](RenderDrawInfo& d, float* p, uint64_t n, std::shared_ptr<void> k) { d.setVDataBuffer(p, n, std::move(k)); });
  N2D_DATA_PROP(iDataBuffer, RenderDrawInfo, uint16_t, "uint16_t",
                +[](const RenderDrawInfo& d) { return d.getIDataBuffer().data; },
                +[](RenderDrawInfo& d, uint16_t* p, uint64_t n, std::shared_ptr<void> k) { d.setIDataBuffer(p, n, std::move(k)); });
  // Bound without HeldObject, unlike the texture and the sampler: the draw info's own reference
  // keeps the material.
  QN_KIT_PROP(material, &KitSelf::getMaterial, &KitSelf::setMaterial);
  // The texture and the sampler keep their script objects alive while assigned.
  QN_KIT_PROP(texture, &KitSelf::getTexture, +[](RenderDrawInfo& d, HeldObject<qn::gfx::Texture> t) {
    // Object and keeper go in together so they cannot get out of step. Null or undefined arrives
    // as a null value with an empty keeper; an object of another class is refused before this
    // lambda runs.
    d.setTexture(t.value, std::move(t.keep));
  });
  QN_KIT_PROP(sampler, &KitSelf::getSampler, +[](RenderDrawInfo& d, HeldObject<qn::gfx::Sampler> s) {
    d.setSampler(s.value, std::move(s.keep));
  });
  QN_KIT_PROP(model, &KitSelf::getModel, &KitSelf::setModel);
  // Read and written directly in the attribute block, so no setter of the draw info runs when
  // script changes the type.
  QN_KIT_PROP(drawInfoType, +[](RenderDrawInfo& d) { return d.attrs().drawInfoType; },
              +[](RenderDrawInfo& d, uint8_t t) { d.attrs().drawInfoType = t; });
  QN_KIT_PROP(subNode, &KitSelf::getSubNode, &KitSelf::setSubNode);
  QN_KIT_PROP(stride, &KitSelf::getStride, &KitSelf::setStride);
  QN_KIT_METHOD_FN(setMeshBuffer, +[](RenderDrawInfo& d, HeldObject<UIMeshBuffer> mb) {
    d.setMeshBuffer(mb.value, std::move(mb.keep));  // its script object kept while set
  });
  QN_KIT_METHOD(getMeshBuffer);
  QN_KIT_METHOD(changeMeshBuffer);
  N2D_DATA_METHOD(setRender2dBufferToNative, RenderDrawInfo, +[](RenderDrawInfo& d, ScriptArray& a) {
    // DataMethod needs a bool, and false would be logged as a conversion failure. With true
    // returned throughout, the call fails only on a wrong argument count or an argument that is
    // not accepted as script memory.
    d.setRender2dBufferToNative(static_cast<float*>(a.data), a.bytes, std::move(a.keep));
    return true;
  });
  // Passing any argument fails the call; a null buffer reaches script as null.
  N2D_BUFFER_METHOD(getAttrSharedBufferForJS, RenderDrawInfo,
                    +[](const RenderDrawInfo& d) { return d.getAttrSharedBufferForJS(); });
  QN_KIT_METHOD(requestIA);
  // Wrapped to take no arguments and to drop any result, so script gets nothing back.
  QN_KIT_METHOD_FN(uploadBuffers, +[](RenderDrawInfo& d) { d.uploadBuffers(); });
  QN_KIT_METHOD(resetMeshIA);
  QN_KIT_METHOD(getLocalDes);
  QN_KIT_METHOD(updateLocalDescriptorSet);
  QN_KIT_END();
}

bool js_register_qn_EntityAttrLayout(se::Object* ns) {
  QN_KIT_BEGIN(qn, EntityAttrLayout, EntityAttrLayout, "EntityAttrLayout", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(localOpacity);
  QN_KIT_FIELD(colorR);
  QN_KIT_FIELD(colorG);
  QN_KIT_FIELD(colorB);
  QN_KIT_FIELD(colorA);
  QN_KIT_FIELD(maskMode);
  // A plain field like the others: writing colorR does not change this one, so script that relies
  // on it has to set it too.
  QN_KIT_FIELD(colorDirtyBit);
  QN_KIT_FIELD(enabledIndex);
  QN_KIT_FIELD(useLocal);
  QN_KIT_END();
}

bool register_all_2d(se::Object* global) {
  // Must stay in scope until the last registration below, as ns is only a plain pointer to the
  // namespace object.
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "n2d", &holder);
  // Called before the classes are registered, so it is in place before script can create a keeper
  // through them.
  qn::n2d::releaseKeepersAtCleanup();
  js_register_qn_MeshBufferLayout(ns);
  js_register_qn_UIMeshBuffer(ns);
  js_register_qn_Render2dLayout(ns);
  js_register_qn_LocalDSBF(ns);
  js_register_qn_RenderDrawInfo(ns);
  js_register_qn_EntityAttrLayout(ns);
  // This class and the next two are defined in the module's entity source but go on the same
  // namespace object. Its draw info getters need the RenderDrawInfo class registered above by the
  // time script calls them.
  js_register_qn_RenderEntity(ns);
  js_register_qn_UIModelProxy(ns);
  js_register_qn_Batcher2d(ns);
  return true;
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
