// Mat4 multiply (the out-parameter and the operator form), inverse and decompose, and box-against-frustum culling, each beside the same work
// done with glm.
#define GLM_ENABLE_EXPERIMENTAL
#include <benchmark/benchmark.h>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/matrix_decompose.hpp>
#include <cstring>
#include <random>
#include <vector>

#include "geometry/AABB.h"
#include "geometry/Frustum.h"
#include "math/Math.h"

namespace {

// Times matrix multiply, inverse and decompose on a small ring of prepared matrices, and culls a
// large set of boxes against one frustum, with qn and with glm. The glm inputs are copied from the
// qn objects, by toGlm for matrices and by Scene for boxes and planes, so both sides work on the
// same numbers. The generators have fixed seeds, so a given build sees the same inputs on each
// run. Inputs are made before the timed loops start.
constexpr int kMatrices = 1024;

std::vector<qn::Mat4> makeQuarnMatrices() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-2.F, 2.F);
  std::vector<qn::Mat4> out;
  out.reserve(kMatrices);
  for (int i = 0; i < kMatrices; ++i) {
    qn::Quaternion q;
    // The last axis component lies between 1 and 5, so the axis cannot have zero length.
    qn::Quaternion::fromAxisAngle(qn::Vec3(u(rng), u(rng), u(rng) + 3.F), u(rng), &q);
    qn::Mat4 m;
    // The x scale falls between 1.3 and 1.7, beside 1 and 0.7. No scale is zero, so the matrices
    // can be inverted and decomposed.
    qn::Mat4::fromRTS(q, qn::Vec3(u(rng), u(rng), u(rng)), qn::Vec3(1.5F + u(rng) * 0.1F, 1.F, 0.7F), &m);
    out.push_back(m);
  }
  return out;
}

std::vector<glm::mat4> toGlm(const std::vector<qn::Mat4>& src) {
  std::vector<glm::mat4> out(src.size());
  for (size_t i = 0; i < src.size(); ++i) std::memcpy(&out[i], src[i].m, sizeof(float) * 16);  // both column order
  return out;
}

void BM_Mat4Multiply_Quarn(benchmark::State& state) {
  const auto ms = makeQuarnMatrices();
  size_t i = 0;
  for (auto _ : state) {
    qn::Mat4 out;
    // kMatrices is a power of two, so masking with kMatrices - 1 wraps the index: at i = 1023 the
    // pair is matrices 1023 and 0. A size that is not a power of two would need % here and in the
    // other matrix loops.
    qn::Mat4::multiply(ms[i & (kMatrices - 1)], ms[(i + 1) & (kMatrices - 1)], &out);
    benchmark::DoNotOptimize(out);
    ++i;
  }
}
BENCHMARK(BM_Mat4Multiply_Quarn);

// The operator form, as most callers write it: the result is returned by value.
void BM_Mat4MultiplyOperator_Quarn(benchmark::State& state) {
  const auto ms = makeQuarnMatrices();
  size_t i = 0;
  for (auto _ : state) {
    qn::Mat4 out = ms[i & (kMatrices - 1)] * ms[(i + 1) & (kMatrices - 1)];
    benchmark::DoNotOptimize(out);
    ++i;
  }
}
BENCHMARK(BM_Mat4MultiplyOperator_Quarn);

void BM_Mat4Multiply_Glm(benchmark::State& state) {
  const auto ms = toGlm(makeQuarnMatrices());
  size_t i = 0;
  for (auto _ : state) {
    glm::mat4 out = ms[i & (kMatrices - 1)] * ms[(i + 1) & (kMatrices - 1)];
    benchmark::DoNotOptimize(out);
    ++i;
  }
}
BENCHMARK(BM_Mat4Multiply_Glm);

void BM_Mat4Inverse_Quarn(benchmark::State& state) {
  const auto ms = makeQuarnMatrices();
  size_t i = 0;
  for (auto _ : state) {
    // The copy is timed together with the inverse, and it keeps the ring unchanged for the next
    // pass.
    qn::Mat4 m = ms[i & (kMatrices - 1)];
    benchmark::DoNotOptimize(m.inverse());
    benchmark::DoNotOptimize(m);
    ++i;
  }
}
BENCHMARK(BM_Mat4Inverse_Quarn);

void BM_Mat4Inverse_Glm(benchmark::State& state) {
  const auto ms = toGlm(makeQuarnMatrices());
  size_t i = 0;
  for (auto _ : state) {
    glm::mat4 m = glm::inverse(ms[i & (kMatrices - 1)]);
    benchmark::DoNotOptimize(m);
    ++i;
  }
}
BENCHMARK(BM_Mat4Inverse_Glm);

void BM_Mat4Decompose_Quarn(benchmark::State& state) {
  const auto ms = makeQuarnMatrices();
  size_t i = 0;
  for (auto _ : state) {
    qn::Vec3 s;
    qn::Vec3 t;
    qn::Quaternion q;
    benchmark::DoNotOptimize(qn::Mat4::decompose(ms[i & (kMatrices - 1)], &s, &q, &t));
    benchmark::DoNotOptimize(q);
    ++i;
  }
}
BENCHMARK(BM_Mat4Decompose_Quarn);

void BM_Mat4Decompose_Glm(benchmark::State& state) {
  const auto ms = toGlm(makeQuarnMatrices());
  size_t i = 0;
  for (auto _ : state) {
    glm::vec3 s;
    glm::vec3 t;
    // glm::decompose also works out skew and perspective, for which the qn call has no outputs, so
    // the two do not do exactly equal work.
    glm::vec3 skew;
    glm::vec4 persp;
    glm::quat q;
    benchmark::DoNotOptimize(glm::decompose(ms[i & (kMatrices - 1)], s, q, t, skew, persp));
    benchmark::DoNotOptimize(q);
    ++i;
  }
}
BENCHMARK(BM_Mat4Decompose_Glm);

constexpr int kBoxes = 100000;

struct Scene {
  std::vector<qn::IntrusivePtr<qn::geometry::AABB>> boxes;
  qn::geometry::Frustum frustum;
  std::vector<glm::vec3> centers;
  std::vector<glm::vec3> halves;
  glm::vec4 planes[6];

  Scene() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(-60.F, 60.F);
    std::uniform_real_distribution<float> size(0.2F, 3.F);
    qn::Quaternion q;
    qn::Quaternion::fromEuler(0.F, 20.F, 0.F, &q);
    qn::Mat4 world;
    qn::Mat4::fromRT(q, qn::Vec3(0.F, 0.F, 10.F), &world);
    frustum.createPerspective(1.0F, 1.6F, 0.5F, 80.F, world);
    for (int i = 0; i < 6; ++i) {
      // The normal goes into xyz and the distance into w with its sign unchanged. The glm test
      // depends on this: it compares dot(n, c) with w directly.
      planes[i] = glm::vec4(frustum.planes[i]->n.x, frustum.planes[i]->n.y, frustum.planes[i]->n.z,
                            frustum.planes[i]->d);
    }
    for (int i = 0; i < kBoxes; ++i) {
      auto* b = new qn::geometry::AABB(pos(rng), pos(rng) * 0.3F, pos(rng), size(rng), size(rng), size(rng));
      // The vector takes over the new box. Its centre and half extents are then read back from the
      // box itself, so the glm arrays hold what the qn test sees.
      boxes.emplace_back(b);
      centers.emplace_back(b->center.x, b->center.y, b->center.z);
      halves.emplace_back(b->halfExtents.x, b->halfExtents.y, b->halfExtents.z);
    }
  }
};

const Scene& scene() {
  static Scene s;
  return s;
}

void BM_AABBFrustum100k_Quarn(benchmark::State& state) {
  const Scene& s = scene();
  for (auto _ : state) {
    int visible = 0;
    for (const auto& b : s.boxes) visible += b->intersectsFrustum(s.frustum) ? 1 : 0;
    benchmark::DoNotOptimize(visible);
  }
  state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(BM_AABBFrustum100k_Quarn);

// The same test written with glm vectors over plain arrays.
void BM_AABBFrustum100k_Glm(benchmark::State& state) {
  const Scene& s = scene();
  for (auto _ : state) {
    int visible = 0;
    for (size_t i = 0; i < s.centers.size(); ++i) {
      const glm::vec3& c = s.centers[i];
      const glm::vec3& h = s.halves[i];
      bool in = true;
      for (const glm::vec4& p : s.planes) {
        const glm::vec3 n(p);
        // dot(abs(n), h) is how far the box reaches along the normal. With n = (1, 0, 0), w = 5
        // and centre x = 2, a half width of 2 reaches 4 and the box is outside; a half width of 4
        // reaches 6 and it stays.
        if (glm::dot(n, c) + glm::dot(glm::abs(n), h) < p.w) {
          in = false;
          // One rejecting plane settles the box, so the time depends on how many boxes are culled
          // and by which plane.
          break;
        }
      }
      visible += in ? 1 : 0;
    }
    benchmark::DoNotOptimize(visible);
  }
  state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(BM_AABBFrustum100k_Glm);

}  // namespace

BENCHMARK_MAIN();
