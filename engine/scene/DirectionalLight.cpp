/*
 * Keeps directional lights in step with their scene nodes and the rendering mode, for the plain
 * light and the ranged one alike. Each update leaves early when the node has not moved, and
 * otherwise derives the world-space vectors from the node's rotation. Illuminance is held twice,
 * and the pipeline's current mode picks the half that is read or written. The plain light also
 * turns its shadow settings into pipeline macros.
 */
#include "scene/DirectionalLight.h"

#include "core/RootServices.h"
#include "core/scene-graph/Node.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "scene/RangedDirectionalLight.h"

namespace qn {
namespace scene {

// The 65000 goes through the setter, so it lands in the half for the mode in force now; the other
// half keeps its value.
void DirectionalLight::initialize() {
  Light::initialize();
  setIlluminance(65000.F);
  _direction.set(1.F, -1.F, -1.F);
}

void DirectionalLight::update() {
  if (!nodeMoved()) return;
  _direction = _forward;
  // The world transform must be refreshed before its rotation is read, or the direction would
  // follow the old pose.
  _node->updateWorldTransform();
  _direction.transformQuat(_node->getWorldRotation());
}

float DirectionalLight::getIlluminance() const { return isHDR() ? _illuminanceHDR : _illuminanceLDR; }

void DirectionalLight::setIlluminance(float v) {
  if (isHDR()) {
    _illuminanceHDR = v;
  } else {
    _illuminanceLDR = v;
  }
}

void DirectionalLight::setShadowPcf(int32_t v) {
  _shadowPcf = v;
  activate();
}

void DirectionalLight::setCSMLevel(int32_t v) {
  _csmLevel = v;
  activate();
}

// Type 0 is shadows off, 2 is cascades, and 1 covers a fixed area, no cascade support or a level
// of 1 or less. With support and no fixed area, level 3 gives 2 and level 1 gives 1. The
// shadows-off path returns before the PCF macro, which keeps its last value.
void DirectionalLight::activate() const {
  RootServices* root = RootServices::current();
  render::PipelineRuntime* pipeline = root != nullptr ? root->getPipeline() : nullptr;
  if (pipeline == nullptr) return;
  if (!_shadowEnabled) {
    pipeline->setMacroInt("QN_DIR_LIGHT_SHADOW_TYPE", 0);
    return;
  }
  pipeline::PipelineSceneData* data = pipeline->getPipelineSceneData();
  const bool csmSupported = data != nullptr && data->getCSMSupported();
  if (_shadowFixedArea || !csmSupported) {
    pipeline->setMacroInt("QN_DIR_LIGHT_SHADOW_TYPE", 1);
  } else if (_csmLevel > 1) {
    pipeline->setMacroInt("QN_DIR_LIGHT_SHADOW_TYPE", 2);
    pipeline->setMacroBool("QN_CASCADED_LAYERS_TRANSITION", _csmLayersTransition);
  } else {
    pipeline->setMacroInt("QN_DIR_LIGHT_SHADOW_TYPE", 1);
  }
  pipeline->setMacroInt("QN_DIR_SHADOW_PCF_TYPE", _shadowPcf);
}

// --- ranged directional

void RangedDirectionalLight::initialize() {
  Light::initialize();
  setIlluminance(65000.F);
}

// Direction is the node's rotated -Z axis and right its rotated +X axis; position and scale are
// copied beside them for the light's range.
void RangedDirectionalLight::update() {
  if (!nodeMoved()) return;
  _position = _node->getWorldPosition();
  const Quaternion& rotation = _node->getWorldRotation();
  _direction.set(0.F, 0.F, -1.F);
  _direction.transformQuat(rotation);
  _right.set(1.F, 0.F, 0.F);
  _right.transformQuat(rotation);
  _scale = _node->getWorldScale();
}

float RangedDirectionalLight::getIlluminance() const { return isHDR() ? _illuminanceHDR : _illuminanceLDR; }

void RangedDirectionalLight::setIlluminance(float v) {
  if (isHDR()) {
    _illuminanceHDR = v;
  } else {
    _illuminanceLDR = v;
  }
}

}  // namespace scene
}  // namespace qn
