// Light-probe point sets as scripts hand them over, tetrahedralised for real: whatever the positions
// (duplicates, flat or collinear sets, clusters), the build never crashes or reaches TetGen with a set it
// cannot survive; built cells name existing probes and cells, their neighbour links are mutual, and walks and
// interpolations from any start stay inside the data.
// Input: pairs of little-endian int16 per coordinate (1/64 unit steps), x y z per probe; the last 6 bytes after
// the probes (when present) pick a start cell and query position.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "base/Log.h"
#include "gi/light-probe/LightProbe.h"

namespace {

constexpr size_t kMaxProbes = 160;

float coord(qn::fuzz::Input& in) {
  const auto v = static_cast<int16_t>(static_cast<uint16_t>(in.byte() | (in.byte() << 8)));
  return static_cast<float>(v) / 64.F;
}

std::string encode(const std::vector<qn::Vec3>& points) {
  std::string out;
  for (const auto& p : points) {
    for (float f : {p.x, p.y, p.z}) {
      const auto v = static_cast<uint16_t>(static_cast<int16_t>(f * 64.F));
      out += static_cast<char>(v & 0xFF);
      out += static_cast<char>(v >> 8);
    }
  }
  return out;
}

}  // namespace

extern "C" int QuarnFuzzInitialize(int* /*argc*/, char*** /*argv*/) {
  qn::logLevel = qn::LogLevel::FATAL;  // refused sets log errors by design
  return 0;
}

extern "C" void QuarnFuzzWriteSeeds(const char* dir) {
  std::vector<qn::Vec3> cube;
  for (int i = 0; i < 8; ++i) cube.emplace_back(i & 1 ? 2.F : 0.F, i & 2 ? 2.F : 0.F, i & 4 ? 2.F : 0.F);
  qn::fuzz::writeSeed(dir, "cube", encode(cube));
  auto dup = cube;
  dup.push_back(cube[3]);
  dup.emplace_back(1.F, 1.F, 1.F);
  qn::fuzz::writeSeed(dir, "cube-duplicate-centre", encode(dup));
  qn::fuzz::writeSeed(dir, "flat", encode({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {3, 2, 0}}));
  qn::fuzz::writeSeed(dir, "tilted-flat", encode({{0, 0, 0}, {1, 0, 1}, {0, 1, 0}, {1, 1, 1}, {2, 3, 2}}));
  std::vector<qn::Vec3> grid;
  for (int z = 0; z < 3; ++z) {
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 4; ++x) grid.emplace_back(x * 1.5F, y * 1.F, z * 0.5F);
    }
  }
  qn::fuzz::writeSeed(dir, "grid", encode(grid) + std::string("\x03\x00\x40\x01\x80\xff", 6));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qn::fuzz::Input in(data, size);
  std::vector<qn::Vec3> points;
  while (in.remaining() >= 6 && points.size() < kMaxProbes) {
    const float x = coord(in);
    const float y = coord(in);
    const float z = coord(in);
    points.emplace_back(x, y, z);
  }
  qn::IntrusivePtr<qn::gi::LightProbesData> probes(new qn::gi::LightProbesData());
  probes->updateProbes(points);
  probes->updateTetrahedrons();
  if (probes->empty()) return 0;

  const auto& cells = probes->getTetrahedrons();
  const auto cellCount = static_cast<int32_t>(cells.size());
  const auto probeCount = static_cast<int32_t>(points.size());
  for (int32_t i = 0; i < cellCount; ++i) {
    const auto& t = cells[static_cast<size_t>(i)];
    qn::fuzz::check(t.vertex0 >= 0 && t.vertex0 < probeCount && t.vertex1 >= 0 && t.vertex1 < probeCount &&
                        t.vertex2 >= 0 && t.vertex2 < probeCount && t.vertex3 < probeCount,
                    "a cell names a probe that does not exist");
    for (int32_t n : t.neighbours) {
      qn::fuzz::check(n >= -1 && n < cellCount, "a neighbour link leaves the cell list");
      if (n < 0) continue;
      const auto& other = cells[static_cast<size_t>(n)].neighbours;
      qn::fuzz::check(other[0] == i || other[1] == i || other[2] == i || other[3] == i, "a one-way neighbour link");
    }
  }
  for (auto& p : probes->getProbes()) p.coefficients.assign(9, p.position);
  const auto start = static_cast<int32_t>(in.byte()) - 2;
  const qn::Vec3 query(coord(in), coord(in), static_cast<float>(in.byte()) / 16.F);
  for (const qn::Vec3& target : {query, points[0], points[points.size() / 2] * 0.5F}) {
    qn::Vec4 weights;
    const int32_t cell = probes->getInterpolationWeights(target, start, weights);
    qn::fuzz::check(cell >= 0 && cell < cellCount, "the walk ended outside the cell list");
    std::vector<qn::Vec3> coefficients;
    if (probes->getInterpolationSHCoefficients(cell, weights, coefficients)) {
      qn::fuzz::check(coefficients.size() == 9, "the interpolation did not give nine coefficients");
    }
  }
  return 0;
}
