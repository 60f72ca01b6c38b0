// The light-probe module on "jsb". Records (vertices, spheres, tetrahedra) are owned by their script
// objects and convert from plain objects field by field; lists of them are copied both ways. A
// "Delaunay" made by script keeps its vertex list itself, for as long as it lives. "LightProbeInfo" is the
// scene's settings: its public setters forward a changed value to the "LightProbes" resource it was
// activated with, and the settings' script object holds that resource's script object and the nodes it
// was given, so neither goes while the settings can still reach them.
#include "bindings/auto/jsb_gi_auto.h"
#include "bindings/kit/DetachOnDelete.h"

#include <string>
#include <utility>
#include <vector>

#include "bindings/auto/jsb_gfx_auto_objects.h"
#include "core/scene-graph/Node.h"
#include "core/scene-graph/Scene.h"
#include "gi/light-probe/Delaunay.h"
#include "gi/light-probe/LightProbe.h"
#include "math/Mat3.h"
#include "math/Vec3.h"
#include "math/Vec4.h"

namespace {
constexpr qn::kit::Module kGiModule{"bindings/auto/jsb_gi_auto"};
}
#define QN_KIT_MODULE kGiModule

#define QN_GI_AUTO_DEFINE(P, N) QN_KIT_CLASS_GLOBALS(P, N)
QN_GI_AUTO_CLASSES(QN_GI_AUTO_DEFINE)
#undef QN_GI_AUTO_DEFINE

namespace {
using qn::Vec3;
using qn::Vec4;
using qn::gi::CircumSphere;
using qn::gi::Delaunay;
using qn::gi::LightProbeInfo;
using qn::gi::LightProbes;
using qn::gi::LightProbesData;
using qn::gi::Tetrahedron;
using qn::gi::Vertex;

constexpr const char* kGiResourceKey = "__resource";
constexpr const char* kNodesKey = "__nodes";

struct GiCall {
  const char* name;
};

Vertex* makeVertex() { return new (std::nothrow) Vertex(); }
Vertex* makeVertexAt(const Vec3& position) { return new (std::nothrow) Vertex(position); }

Tetrahedron* makeTetrahedron() { return new (std::nothrow) Tetrahedron(); }
Tetrahedron* makeTriangleCell(Delaunay* d, int32_t v0, int32_t v1, int32_t v2) {
  return new (std::nothrow) Tetrahedron(d, v0, v1, v2);
}
// The sphere is computed from the Delaunay's vertices: it must be given and hold every index.
Tetrahedron* makeTetrahedronOf(Delaunay* d, int32_t v0, int32_t v1, int32_t v2, int32_t v3) {
  if (d == nullptr) {
    qn::autobind::logRefused("js_new_qn_gi_Tetrahedron__SWIG_2", "no Delaunay");
    return nullptr;
  }
  if (v3 >= 0) {
    const auto n = static_cast<int64_t>(d->getProbes().size());
    for (int32_t v : {v0, v1, v2, v3}) {
      if (v < 0 || v >= n) {
        qn::autobind::logRefused("js_new_qn_gi_Tetrahedron__SWIG_2", "vertex index outside the Delaunay's vertices");
        return nullptr;
      }
    }
  }
  return new (std::nothrow) Tetrahedron(d, v0, v1, v2, v3);
}

// The list is moved into the object, which keeps it for its life.
Delaunay* makeDelaunay(std::vector<Vertex> probes) { return new (std::nothrow) Delaunay(std::move(probes)); }

// Copies of the probe data's lists, both ways.
std::vector<Vertex> probesOf(LightProbesData& d) { return d.getProbes(); }
void setProbes(LightProbesData& d, const std::vector<Vertex>& v) { d.setProbes(v); }
std::vector<Tetrahedron> tetrahedronsOf(LightProbesData& d) { return d.getTetrahedrons(); }
void setTetrahedrons(LightProbesData& d, const std::vector<Tetrahedron>& v) { d.setTetrahedrons(v); }
bool interpolationSH(LightProbesData& d, int32_t tet, const Vec4& weights, std::vector<Vec3> coefficients) {
  return d.getInterpolationSHCoefficients(tet, weights, coefficients);
}
int32_t interpolationWeights(LightProbesData& d, const Vec3& position, int32_t start, Vec4 weights) {
  return d.getInterpolationWeights(position, start, weights);
}

// "_data": undefined and null keep the data; "data": they clear it.
LightProbesData* probesData(LightProbes& p) { return p.getData(); }
void setRawProbesData(LightProbes& p, qn::IntrusivePtr<LightProbesData> d) {
  if (d) p.setData(d.get());
}
void setProbesData(LightProbes& p, LightProbesData* d) { p.setData(d); }
// The settings are copied from: they must be given (a plain object gives none).
bool initializeProbes(LightProbes& p, LightProbeInfo* info) {
  if (info == nullptr) return false;
  p.initialize(info);
  return true;
}

LightProbesData* infoData(LightProbeInfo& i) { return i.getData(); }
void setRawInfoData(LightProbeInfo& i, qn::IntrusivePtr<LightProbesData> d) {
  if (d) i._data = d;
}
void setInfoData(LightProbeInfo& i, LightProbesData* d) { i.setData(d); }
void updateDefault(LightProbeInfo& i) { i.update(true); }
void updateWith(LightProbeInfo& i, bool updateTet) { i.update(updateTet); }
bool giSyncData(LightProbeInfo& i, qn::Node* node, const std::vector<Vec3>& probes) {
  if (node == nullptr) return false;
  i.syncData(node, probes);
  return true;
}

// Reads a pointer argument of a bound class; undefined, null and other values are refused.
template <typename T>
bool objectArg(const se::Value& v, T** out, se::Object* ctx) {
  *out = nullptr;
  return v.isObject() && qn::kit::fromScript(v, out, ctx, &kGiModule) && *out != nullptr;
}

constexpr GiCall kActivate{"js_qn_gi_LightProbeInfo_activate"};
constexpr GiCall kAddNode{"js_qn_gi_LightProbeInfo_addNode"};
constexpr GiCall kRemoveNode{"js_qn_gi_LightProbeInfo_removeNode"};

// Scene and resource are both needed: the settings are copied into the resource.
bool activateBody(se::State& s) {
  const size_t argc = s.args().size();
  if (argc != 2) {
    qn::kit::logArgCount(&kGiModule, __LINE__, argc, 2);
    return false;
  }
  auto* info = static_cast<LightProbeInfo*>(s.nativeThisObject());
  if (info == nullptr) return true;
  qn::Scene* scene = nullptr;
  LightProbes* resource = nullptr;
  if (!objectArg(s.args()[0], &scene, s.thisObject())) {
    qn::kit::logArgRefused(&kGiModule, __LINE__, kActivate.name, s, 0, "a Scene");
    return false;
  }
  if (!objectArg(s.args()[1], &resource, s.thisObject())) {
    qn::kit::logArgRefused(&kGiModule, __LINE__, kActivate.name, s, 1, "a LightProbes");
    return false;
  }
  info->activate(scene, resource);
  s.thisObject()->setProperty(kGiResourceKey, s.args()[1]);
  return true;
}

// The settings keep plain pointers to their nodes and read them on update: script's nodes are held on
// the settings' script object while they are in the list.
se::Value heldNodes(se::Object* self) {
  se::Value list;
  if (self->getProperty(kNodesKey, &list) && list.isObject()) return list;
  se::HandleObject created(se::Object::createArrayObject(0));
  list.setObject(created.get());
  self->setProperty(kNodesKey, list);
  return list;
}

template <bool Add>
bool nodeListBody(se::State& s) {
  const char* name = Add ? kAddNode.name : kRemoveNode.name;
  const size_t argc = s.args().size();
  if (argc != 1) {
    qn::kit::logArgCount(&kGiModule, __LINE__, argc, 1);
    return false;
  }
  auto* info = static_cast<LightProbeInfo*>(s.nativeThisObject());
  if (info == nullptr) return true;
  qn::Node* node = nullptr;
  if (!objectArg(s.args()[0], &node, s.thisObject())) {
    qn::kit::logArgRefused(&kGiModule, __LINE__, name, s, 0, "a Node");
    return false;
  }
  const bool changed = Add ? info->addNode(node) : info->removeNode(node);
  if (changed) {
    const se::Value held = heldNodes(s.thisObject());
    se::Object* list = held.toObject();
    uint32_t length = 0;
    list->getArrayLength(&length);
    if (Add) {
      list->setArrayElement(length, s.args()[0]);
    } else {
      // Keep every other node, in order.
      se::HandleObject kept(se::Object::createArrayObject(0));
      uint32_t n = 0;
      se::Value element;
      for (uint32_t i = 0; i < length; ++i) {
        if (list->getArrayElement(i, &element) && element.isObject() && element.toObject()->getPrivateData() != node) {
          kept->setArrayElement(n++, element);
        }
      }
      s.thisObject()->setProperty(kNodesKey, se::Value(kept.get()));
    }
  }
  s.rval().setBoolean(changed);
  return true;
}
}  // namespace

// A public field of LightProbes under its underscore name.
#define QN_GI_RAW_FIELD(M) QN_KIT_FIELD_IMPL(raw_##M, "_" #M, "_" #M, &KitSelf::M, true)

bool js_register_qn_gi_Vertex(se::Object* ns) {
  QN_KIT_BEGIN(qn_gi, Vertex, qn::gi::Vertex, "Vertex", nullptr);
  QN_KIT_FIELD(coefficients);
  QN_KIT_FIELD(position);
  QN_KIT_FIELD(normal);
  QN_KIT_CTOR_SIG(0, &makeVertex);
  QN_KIT_CTOR_SIG(1, &makeVertexAt);
  QN_KIT_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_1);
  QN_KIT_END();
}

bool js_register_qn_gi_CircumSphere(se::Object* ns) {
  QN_KIT_BEGIN(qn_gi, CircumSphere, qn::gi::CircumSphere, "CircumSphere", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(radiusSquared);
  QN_KIT_FIELD(center);
  QN_KIT_METHOD(init);
  QN_KIT_END();
}

bool js_register_qn_gi_Tetrahedron(se::Object* ns) {
  QN_KIT_BEGIN(qn_gi, Tetrahedron, qn::gi::Tetrahedron, "Tetrahedron", nullptr);
  QN_KIT_FIELD(invalid);
  QN_KIT_FIELD(vertex0);
  QN_KIT_FIELD(vertex1);
  QN_KIT_FIELD(vertex2);
  QN_KIT_FIELD(vertex3);
  QN_KIT_FIELD(neighbours);
  QN_KIT_FIELD(matrix);
  QN_KIT_FIELD(offset);
  QN_KIT_FIELD(sphere);
  QN_KIT_CTOR_SIG(0, &makeTetrahedron);
  QN_KIT_CTOR_SIG(1, &makeTriangleCell);
  QN_KIT_CTOR_SIG(2, &makeTetrahedronOf);
  QN_KIT_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_1, kit_ctor_sig_2);
  QN_KIT_METHOD(isInCircumSphere);
  QN_KIT_METHOD(contain);
  QN_KIT_METHOD(isInnerTetrahedron);
  QN_KIT_METHOD(isOuterCell);
  QN_KIT_END();
}

bool js_register_qn_gi_Delaunay(se::Object* ns) {
  QN_KIT_BEGIN(qn_gi, Delaunay, qn::gi::Delaunay, "Delaunay", nullptr);
  QN_KIT_CTOR(&makeDelaunay);
  QN_KIT_METHOD(build);
  QN_KIT_END();
}

bool js_register_qn_gi_LightProbesData(se::Object* ns) {
  QN_KIT_BEGIN(qn_gi, LightProbesData, qn::gi::LightProbesData, "LightProbesData", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_PROP(_probes, &probesOf, &setProbes);
  QN_KIT_PROP(_tetrahedrons, &tetrahedronsOf, &setTetrahedrons);
  QN_KIT_PROP(probes, &probesOf, &setProbes);
  QN_KIT_PROP(tetrahedrons, &tetrahedronsOf, &setTetrahedrons);
  QN_KIT_METHOD(empty);
  QN_KIT_METHOD(reset);
  QN_KIT_METHOD(updateProbes);
  QN_KIT_METHOD(updateTetrahedrons);
  QN_KIT_METHOD(hasCoefficients);
  QN_KIT_METHOD_FN(getInterpolationSHCoefficients, &interpolationSH);
  QN_KIT_METHOD_FN(getInterpolationWeights, &interpolationWeights);
  QN_KIT_END();
}

bool js_register_qn_gi_LightProbes(se::Object* ns) {
  // Handed out by its owner, which deletes it: kept wrappers are detached as it goes.
  qn::kit::detachWrappersOnDelete<qn::gi::LightProbes>();
  using L = LightProbes;
  QN_KIT_BEGIN(qn_gi, LightProbes, qn::gi::LightProbes, "LightProbes", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_GI_RAW_FIELD(giScale);
  QN_GI_RAW_FIELD(lightProbeSphereVolume);
  QN_GI_RAW_FIELD(giSamples);
  QN_GI_RAW_FIELD(bounces);
  QN_GI_RAW_FIELD(reduceRinging);
  QN_GI_RAW_FIELD(showProbe);
  QN_GI_RAW_FIELD(showWireframe);
  QN_GI_RAW_FIELD(showConvex);
  QN_KIT_PROP(_data, &probesData, &setRawProbesData);
  QN_KIT_PROP(giScale, &L::getGIScale, &L::setGIScale);
  QN_KIT_PROP(giSamples, &L::getGISamples, &L::setGISamples);
  QN_KIT_PROP(bounces, &L::getBounces, &L::setBounces);
  QN_KIT_PROP(reduceRinging, &L::getReduceRinging, &L::setReduceRinging);
  QN_KIT_PROP(showProbe, &L::isShowProbe, &L::setShowProbe);
  QN_KIT_PROP(showWireframe, &L::isShowWireframe, &L::setShowWireframe);
  QN_KIT_PROP(lightProbeSphereVolume, &L::getLightProbeSphereVolume,
              &L::setLightProbeSphereVolume);
  QN_KIT_PROP(showConvex, &L::isShowConvex, &L::setShowConvex);
  QN_KIT_PROP(data, &probesData, &setProbesData);
  QN_GFX_CHECKED(initialize, &initializeProbes);
  QN_KIT_METHOD(empty);
  QN_KIT_END();
}

bool js_register_qn_gi_LightProbeInfo(se::Object* ns) {
  using I = LightProbeInfo;
  QN_KIT_BEGIN(qn_gi, LightProbeInfo, qn::gi::LightProbeInfo, "LightProbeInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(_giScale);
  QN_KIT_FIELD(_lightProbeSphereVolume);
  QN_KIT_FIELD(_giSamples);
  QN_KIT_FIELD(_bounces);
  QN_KIT_FIELD(_reduceRinging);
  QN_KIT_FIELD(_showProbe);
  QN_KIT_FIELD(_showWireframe);
  QN_KIT_FIELD(_showConvex);
  QN_KIT_PROP(_data, &infoData, &setRawInfoData);
  // The engine's setters change nothing when the value is the same, else the settings and the resource.
  QN_KIT_PROP(giScale, &I::getGIScale, &I::setGIScale);
  QN_KIT_PROP(giSamples, &I::getGISamples, &I::setGISamples);
  QN_KIT_PROP(bounces, &I::getBounces, &I::setBounces);
  QN_KIT_PROP(lightProbeSphereVolume, &I::getLightProbeSphereVolume,
              &I::setLightProbeSphereVolume);
  QN_KIT_PROP(reduceRinging, &I::getReduceRinging, &I::setReduceRinging);
  QN_KIT_PROP(showProbe, &I::isShowProbe, &I::setShowProbe);
  QN_KIT_PROP(showWireframe, &I::isShowWireframe, &I::setShowWireframe);
  QN_KIT_PROP(showConvex, &I::isShowConvex, &I::setShowConvex);
  QN_KIT_PROP(data, &infoData, &setInfoData);
  kitClass.function("activate", &qn::kit::rawFunctionEntry<kActivate, &activateBody, 0U>, kActivate.name);
  QN_KIT_METHOD(onProbeBakeFinished);
  QN_KIT_METHOD(onProbeBakeCleared);
  QN_KIT_METHOD(clearSHCoefficients);
  QN_KIT_METHOD(isUniqueNode);
  kitClass.function("addNode", &qn::kit::rawFunctionEntry<kAddNode, &nodeListBody<true>, 0U>, kAddNode.name);
  kitClass.function("removeNode", &qn::kit::rawFunctionEntry<kRemoveNode, &nodeListBody<false>, 0U>,
                    kRemoveNode.name);
  QN_GFX_CHECKED(syncData, &giSyncData);
  QN_KIT_SIG(update, 0, &updateDefault);
  QN_KIT_SIG(update, 1, &updateWith);
  QN_KIT_METHOD_FAMILY(update, kit_sig_update_0, kit_sig_update_1);
  QN_KIT_END();
}

bool register_all_gi(se::Object* global) {
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "jsb", &holder);
#define QN_GI_AUTO_REGISTER(P, N) js_register_##P##_##N(ns);
  QN_GI_AUTO_CLASSES(QN_GI_AUTO_REGISTER)
#undef QN_GI_AUTO_REGISTER
  return true;
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
