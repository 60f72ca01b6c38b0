/*
 * Holds what the kinds of light share: default colour, colour temperature conversion, node
 * tracking and the notice that a light is going away. The notice goes to one process-wide observer
 * list guarded by a mutex. Both destroy() and the destructor send it, so an observer can hear of
 * the same light twice and has to accept that.
 */
#include "scene/Light.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/RootServices.h"
#include "core/scene-graph/Node.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"

namespace qn {
namespace scene {

namespace {

// Observers come and go with pipelines; lights are released on the main thread, but a guard costs little
// and keeps a pipeline torn down on another thread safe.
std::mutex& observerMutex() {
  static std::mutex m;
  return m;
}

std::vector<LightReleaseObserver*>& observers() {
  static std::vector<LightReleaseObserver*> list;
  return list;
}

}  // namespace

Light::Light() = default;

Light::Light(LightType type) : _type(type) {}

// The derived part is already gone here, so an observer may use the pointer as a key but must not
// rely on the concrete light behind it.
Light::~Light() { notifyReleased(this); }

void Light::initialize() {
  _color.set(1.F, 1.F, 1.F);
  _colorTemperature = 6550.F;
}

void Light::destroy() {
  _name.clear();
  // The node goes before the notice: an observer that asks the light for its node gets null.
  _node = nullptr;
  notifyReleased(this);
}

void Light::setNode(Node* node) { _node = node; }

void Light::setColorTemperature(float kelvin) {
  _colorTemperature = kelvin;
  _colorTemperatureRGB = colorTemperatureToRGB(kelvin);
}

float Light::nt2lm(float size) {
  constexpr float kPi = 3.1415927F;
  return ((kPi * 4.F) * kPi) * size * size;
}

Vec3 Light::colorTemperatureToRGB(float kelvin) {
  // Keeps the fit between 1000 and 15000 K, so 500 K gives the colour of 1000 K.
  const double t = std::min(std::max(static_cast<double>(kelvin), 1000.0), 15000.0);
  const double t2 = t * t;
  const auto u = static_cast<float>((0.860117757 + 1.54118254e-4 * t + 1.28641212e-7 * t2) /
                                    (1.0 + 8.42420235e-4 * t + 7.08145163e-7 * t2));
  const auto v = static_cast<float>((0.317398726 + 4.22806245e-5 * t + 4.20481691e-8 * t2) /
                                    (1.0 - 2.89741816e-5 * t + 1.61456053e-7 * t2));
  // Turns the u, v chromaticity into x, y. For 6550 K this gives x near 0.313 and y near 0.323.
  const float d = 2.F * u - 8.F * v + 4.F;
  const float x = 3.F * u / d;
  const float y = 2.F * v / d;
  const double invY = 1.0 / static_cast<double>(y);
  const auto X = static_cast<float>(invY * x);
  const auto Z = static_cast<float>(invY * (1.0 - x - y));
  // Luminance is held at 1, so the temperature shifts the hue only. Warm colours can leave the
  // sRGB gamut: at 1000 K blue is about -0.09.
  const double Y = 1.0;
  const double r = 3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z;
  const double g = -0.969266 * X + 1.8760108 * Y + 0.041556 * Z;
  const double b = 0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z;
  return Vec3(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b));
}

bool Light::isHDR() {
  RootServices* root = RootServices::current();
  render::PipelineRuntime* pipeline = root != nullptr ? root->getPipeline() : nullptr;
  pipeline::PipelineSceneData* data = pipeline != nullptr ? pipeline->getPipelineSceneData() : nullptr;
  return data == nullptr || data->isHDR();
}

bool Light::nodeMoved() const { return _node && _node->getChangedFlags() != 0; }

void Light::addReleaseObserver(LightReleaseObserver* observer) {
  if (observer == nullptr) return;
  std::lock_guard<std::mutex> lock(observerMutex());
  auto& list = observers();
  // An observer is listed once however often it registers, so one release is told once per pass.
  if (std::find(list.begin(), list.end(), observer) == list.end()) list.push_back(observer);
}

void Light::removeReleaseObserver(LightReleaseObserver* observer) {
  std::lock_guard<std::mutex> lock(observerMutex());
  auto& list = observers();
  list.erase(std::remove(list.begin(), list.end(), observer), list.end());
}

void Light::notifyReleased(const Light* light) {
  // A copy: an observer may unregister itself (or another) while being told.
  std::vector<LightReleaseObserver*> copy;
  {
    std::lock_guard<std::mutex> lock(observerMutex());
    copy = observers();
  }
  // The lock is already released: the mutex is not recursive, so an observer that unregisters
  // itself from the callback would otherwise deadlock.
  for (LightReleaseObserver* o : copy) o->onLightReleased(light);
}

}  // namespace scene
}  // namespace qn
