#pragma once
// For the built-in pass tests of the render-graph pipeline: reflection probes made under a live root (each
// with its own render texture, a window of its own, and its own camera with clear values, listed as enabled
// until the rig goes), and the forward test layout with the descriptors a GPU-driven pass binds.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "LayoutGraphWriter.h"
#include "core/Root.h"
#include "core/assets/RenderTexture.h"
#include "core/scene-graph/Node.h"
#include "renderer/gfx-base/GFXFramebuffer.h"
#include "scene/Camera.h"
#include "scene/ReflectionProbe.h"
#include "scene/RenderWindow.h"

namespace qn {
namespace test {

// The forward layout of the test writer, whose descriptor names also hold the draw buffers GPU-driven scenes
// read ("QNDrawIndirectBuffer", "QNDrawInstanceBuffer"): the frame looks every shader view's slot up.
inline LayoutGraphDesc makeGpuDrivenForwardLayoutGraph() {
  LayoutGraphDesc desc = makeForwardLayoutGraph();
  for (const char* name : {"QNDrawIndirectBuffer", "QNDrawInstanceBuffer"}) {
    desc.descriptorIndex.emplace_back(name, static_cast<uint32_t>(desc.descriptorNames.size()));
    desc.descriptorNames.emplace_back(name);
  }
  return desc;
}

class ProbeRig {
 public:
  explicit ProbeRig(Root& root) : _root(root) {}
  ProbeRig(const ProbeRig&) = delete;
  ProbeRig& operator=(const ProbeRig&) = delete;
  ~ProbeRig() { clear(); }

  struct Spec {
    int32_t type{1};  // 0 cube, 1 planar
    bool needRender{true};
    uint32_t width{32};
    uint32_t height{32};
    gfx::Color clearColor{0.F, 0.F, 0.F, 1.F};
    uint32_t clearFlags{0x7};
    float clearDepth{1.F};
    uint32_t clearStencil{0};
    bool withTexture{true};
    bool withCamera{true};
  };

  // An enabled probe as described; its camera sits at (x, 0, 0) with x its index + 1.
  scene::ReflectionProbe& add(const Spec& spec) {
    auto probe = std::make_unique<scene::ReflectionProbe>(static_cast<int32_t>(_probes.size()) + 1);
    probe->setProbeType(spec.type);
    probe->setNeedRender(spec.needRender);
    if (spec.withTexture) probe->setRealtimePlanarTexture(texture(spec.width, spec.height));
    if (spec.withCamera) probe->setCamera(camera(spec));
    probe->enable();
    _probes.push_back(std::move(probe));
    return *_probes.back();
  }

  RenderTexture* texture(uint32_t width, uint32_t height) {
    IntrusivePtr<RenderTexture> rt(new RenderTexture());
    IRenderTextureCreateInfo info;
    info.name = "probe-target-" + std::to_string(_textures.size());
    info.width = width;
    info.height = height;
    rt->initialize(info);
    _textures.push_back(rt);
    return rt.get();
  }

  // The colour texture the probe's window draws into.
  static gfx::Texture* colorTexture(const scene::ReflectionProbe& probe) {
    const scene::RenderWindow* window = probe.getRealtimePlanarTexture()->getWindow();
    return window->getFramebuffer()->getColorTextures().at(0);
  }

  void clear() {
    for (auto& p : _probes) p->disable();
    _probes.clear();
    _cameras.clear();
    _textures.clear();
  }

 private:
  scene::Camera* camera(const Spec& spec) {
    IntrusivePtr<scene::Camera> c(_root.createCamera());
    scene::ICameraInfo info;
    info.projection = scene::CameraProjection::PERSPECTIVE;
    info.name = "probe-camera-" + std::to_string(_cameras.size());
    info.node = new Node(info.name);
    info.node->setPosition(static_cast<float>(_cameras.size() + 1), 0.F, 0.F);
    info.window = _root.getMainWindow();
    c->initialize(info);
    c->setClearColor(spec.clearColor);
    c->setClearFlag(spec.clearFlags);
    c->setClearDepth(spec.clearDepth);
    c->setClearStencil(spec.clearStencil);
    c->update(true);
    _cameras.push_back(c);
    return c.get();
  }

  Root& _root;
  std::vector<std::unique_ptr<scene::ReflectionProbe>> _probes;
  std::vector<IntrusivePtr<scene::Camera>> _cameras;
  std::vector<IntrusivePtr<RenderTexture>> _textures;
};

}  // namespace test
}  // namespace qn
