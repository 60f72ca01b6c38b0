#pragma once
// Light probes: the scene's settings and probe-carrying nodes (LightProbeInfo, held by the scene globals),
// the render-side copy the pipeline scene data holds (LightProbes) and the probe data with its cells and
// lookup (LightProbesData). Coefficients arrive from script; models interpolate them at their centre.
//
// `LightProbesData` (probes and cells; the walk from a start cell across the smallest weight, stopping at an
// open side or a step back; interpolation refused for cells whose probes hold fewer than nine coefficients;
// cells naming probes that are gone read as empty until rebuilt); `LightProbes` (the pipeline scene data's
// copy) and `LightProbeInfo` (scene globals: settings forwarded on change, nodes and their probe offsets,
// gathering by node translation, rebuilds resetting model cell caches, baking notifications down the
// subtree). LightProbeInfo reads nodes and the scene's models: its code is built with the render scene
// (scene/LightProbeInfo.cpp); the rest links neither the scene graph nor the render scene.
#include <cstdint>
#include <vector>

#include "base/RefCounted.h"
#include "gi/light-probe/Delaunay.h"
#include "math/Vec3.h"
#include "math/Vec4.h"

namespace qn {

class Node;
class Scene;

namespace gi {

class LightProbeInfo;

class LightProbesData : public RefCounted {
 public:
  LightProbesData() = default;
  ~LightProbesData() override;

  // True without probes or cells, and while the cells name probes that are no longer there (the probes
  // were replaced by fewer without a rebuild) until the next rebuild.
  bool empty() const { return _probes.empty() || _tetrahedrons.empty() || !_cellsValid; }
  void reset();
  bool hasCoefficients() const { return !empty() && !_probes[0].coefficients.empty(); }

  // One probe per point (empty coefficients, zero normal); the cells stay as they are.
  void updateProbes(const std::vector<Vec3>& points);
  // Tetrahedralises the probes (sets their normals). A refused point set leaves no cells (data empty).
  void updateTetrahedrons();

  // Walks from `start` (cell 0 when out of range) towards the cell holding `position`; returns the cell
  // index and its barycentric weights. Without cells, 0 and the weights untouched.
  int32_t getInterpolationWeights(const Vec3& position, int32_t start, Vec4& weights) const;
  // Blends the nine coefficients of the cell's probes. False (the list untouched) without probes, cells or
  // coefficients, for a cell index out of range, or when a probe of the cell has fewer than nine.
  bool getInterpolationSHCoefficients(int32_t tetIndex, const Vec4& weights, std::vector<Vec3>& coefficients) const;

  const std::vector<Vertex>& getProbes() const { return _probes; }
  std::vector<Vertex>& getProbes() { return _probes; }
  void setProbes(const std::vector<Vertex>& probes);
  const std::vector<Tetrahedron>& getTetrahedrons() const { return _tetrahedrons; }
  void setTetrahedrons(const std::vector<Tetrahedron>& tetrahedrons);

  // Cell weights (exposed for tools and tests).
  static Vec4 getBarycentricCoord(const Vec3& position, const Tetrahedron& tet, const std::vector<Vertex>& probes);
  static Vec3 getTriangleBarycentricCoord(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& position);
  static float solveCubicEquation(float a, float b, float c);
  static float solveQuadraticEquation(float a, float b, float c);

 private:
  void checkCells();

  std::vector<Vertex> _probes;
  std::vector<Tetrahedron> _tetrahedrons;
  bool _cellsValid{true};
};

// The render-side copy of the settings and the shared probe data (not reference counted; the pipeline
// scene data owns it).
class LightProbes {
 public:
  LightProbes();
  ~LightProbes();
  LightProbes(const LightProbes&) = delete;
  LightProbes& operator=(const LightProbes&) = delete;

  // Copies the settings and shares the info's data.
  void initialize(LightProbeInfo* info);
  bool empty() const { return _data == nullptr || _data->empty(); }

  float getGIScale() const { return giScale; }
  void setGIScale(float v) { giScale = v; }
  float getLightProbeSphereVolume() const { return lightProbeSphereVolume; }
  void setLightProbeSphereVolume(float v) { lightProbeSphereVolume = v; }
  uint32_t getGISamples() const { return giSamples; }
  void setGISamples(uint32_t v) { giSamples = v; }
  uint32_t getBounces() const { return bounces; }
  void setBounces(uint32_t v) { bounces = v; }
  float getReduceRinging() const { return reduceRinging; }
  void setReduceRinging(float v) { reduceRinging = v; }
  bool isShowProbe() const { return showProbe; }
  void setShowProbe(bool v) { showProbe = v; }
  bool isShowWireframe() const { return showWireframe; }
  void setShowWireframe(bool v) { showWireframe = v; }
  bool isShowConvex() const { return showConvex; }
  void setShowConvex(bool v) { showConvex = v; }
  LightProbesData* getData() const { return _data.get(); }
  void setData(LightProbesData* data) { _data = data; }

  float giScale{1.F};
  float lightProbeSphereVolume{1.F};
  uint32_t giSamples{1024};
  uint32_t bounces{2};
  float reduceRinging{0.F};
  bool showProbe{true};
  bool showWireframe{true};
  bool showConvex{false};

 private:
  IntrusivePtr<LightProbesData> _data;
};

struct ILightProbeNode {
  Node* node{nullptr};  // not owned
  std::vector<Vec3> probes;  // offsets from the node's world position
};

class LightProbeInfo : public RefCounted {
 public:
  LightProbeInfo();
  ~LightProbeInfo() override;

  void activate(Scene* scene, LightProbes* resource);
  // Gathers the probe positions; with more than three, replaces the probes and (updateTet) rebuilds the
  // cells; otherwise empties the data.
  void update(bool updateTet = true);
  void clearSHCoefficients();
  void onProbeBakeFinished();
  void onProbeBakeCleared();
  // Raises LightProbeBakingChanged on the node and its whole subtree, parents first.
  void onProbeBakingChanged(Node* node);
  void resetAllTetraIndices();

  bool addNode(Node* node);
  bool removeNode(Node* node);
  bool isUniqueNode() const { return _nodes.size() == 1; }
  void syncData(Node* node, const std::vector<Vec3>& probes);
  const std::vector<ILightProbeNode>& getNodes() const { return _nodes; }

  // Setters store and, with a resource bound, forward (an unchanged value does nothing).
  void setGIScale(float v);
  float getGIScale() const { return _giScale; }
  void setLightProbeSphereVolume(float v);
  float getLightProbeSphereVolume() const { return _lightProbeSphereVolume; }
  void setGISamples(uint32_t v);
  uint32_t getGISamples() const { return _giSamples; }
  void setBounces(uint32_t v);
  uint32_t getBounces() const { return _bounces; }
  void setReduceRinging(float v);
  float getReduceRinging() const { return _reduceRinging; }
  void setShowProbe(bool v);
  bool isShowProbe() const { return _showProbe; }
  void setShowWireframe(bool v);
  bool isShowWireframe() const { return _showWireframe; }
  void setShowConvex(bool v);
  bool isShowConvex() const { return _showConvex; }
  void setData(LightProbesData* data);
  LightProbesData* getData() const { return _data.get(); }

  LightProbes* getResource() const { return _resource; }
  Scene* getScene() const { return _scene; }

  // The serialised fields, read and written without forwarding.
  float _giScale{1.F};                 // NOLINT
  float _lightProbeSphereVolume{1.F};  // NOLINT
  uint32_t _giSamples{1024};           // NOLINT
  uint32_t _bounces{2};                // NOLINT
  float _reduceRinging{0.F};           // NOLINT
  bool _showProbe{true};               // NOLINT
  bool _showWireframe{true};           // NOLINT
  bool _showConvex{false};             // NOLINT
  IntrusivePtr<LightProbesData> _data;  // NOLINT

 private:
  Scene* _scene{nullptr};
  std::vector<ILightProbeNode> _nodes;
  LightProbes* _resource{nullptr};
};

}  // namespace gi
}  // namespace qn
