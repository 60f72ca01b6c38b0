// A mesh from a geometry described in script (data/scene-mesh, with the geometry the test writes), built,
// initialised and drawn under the read-back host (QUARN_READBACK_EXE: `quarn` on the Metal device inside the
// agent, with a module that reads device buffers back). The device's vertex and index buffers of the mesh's
// rendering sub-mesh hold the script's values in the builder's layout: one interleaved buffer of the channels
// in the order position, normal, uv, colour, each at the sum of the sizes before it in its own format (the
// colour as the RGBA8 the geometry asked for), and 16-bit indices. Then quads whose positions and indices come
// as typed arrays of every element type, drawn by `quarn` and their pixels checked.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "SceneBundleRun.h"

namespace {

namespace gfx = qn::gfx;

// One channel of the geometry: its script field, the attribute it becomes and how it is stored.
struct Channel {
  const char* field;
  const char* attribute;
  gfx::Format format;
  uint32_t components;
  uint32_t componentBytes;  // 4: a float; 1: an unsigned byte (the value truncated)
  std::vector<double> values;
};

const std::vector<Channel>& channels() {
  static const std::vector<Channel> table = {
      {"positions", "a_position", gfx::Format::RGB32F, 3, 4,
       {-1, -1, 0.25, 1, -1, -0.5, 1, 1, 0.125, -1, 1, 0}},
      {"normals", "a_normal", gfx::Format::RGB32F, 3, 4, {0, 0, 1, 0, 1, 0, -1, 0, 0, 0, 0, -1}},
      {"uvs", "a_texCoord", gfx::Format::RG32F, 2, 4, {0, 0.125, 1, 0, 0.75, 1, 0.5, 0.25}},
      {"colors", "a_color", gfx::Format::RGBA8, 4, 1, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 64, 17, 34, 51, 200}},
  };
  return table;
}
const std::vector<uint32_t> kIndices = {0, 1, 2, 0, 2, 3, 3, 2, 1};
constexpr uint32_t kVertices = 4;

std::string list(const std::vector<double>& values) {
  std::ostringstream out;
  out << std::setprecision(17);
  for (size_t i = 0; i < values.size(); ++i) out << (i ? ", " : "") << values[i];
  return out.str();
}

// geometry.js: the channels and indices, the colour's attribute given as normalised RGBA8.
void writeGeometry(const std::filesystem::path& bundle) {
  std::ofstream js(bundle / "geometry.js");
  js << "module.exports = {\n";
  for (const Channel& c : channels()) js << "  " << c.field << ": [" << list(c.values) << "],\n";
  js << "  attributes: [{ name: 'a_color', format: " << static_cast<int>(gfx::Format::RGBA8)
     << ", isNormalized: true }],\n";
  js << "  indices: [" << list(std::vector<double>(kIndices.begin(), kIndices.end())) << "],\n};\n";
}

// The bytes of a "mesh: <what> bytes <hex>" line; empty when the line is missing or says none.
std::vector<uint8_t> printedBytes(const std::string& out, const std::string& what) {
  std::smatch m;
  std::vector<uint8_t> bytes;
  if (!std::regex_search(out, m, std::regex("mesh: " + what + " bytes ([0-9a-f]*)\n"))) return bytes;
  const std::string hex = m[1];
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

TEST(SceneBundles, AMeshBuiltFromScriptGeometryHoldsItsValuesInTheDeviceBuffers) {
  const std::filesystem::path bundle = qn::test::makeSceneBundle("scene-mesh");
  writeGeometry(bundle);
  const qn::test::ProgramRun run =
      qn::test::runProgram(QUARN_READBACK_EXE, "'" + bundle.string() + "' --fast --frames 200 --screen 40x30@1");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(run.has("mesh: done")) << run.out;
  EXPECT_TRUE(run.has(", 0 script errors")) << run.out;

  // The layout: offsets are the running sum of the channel sizes, the stride their total.
  std::vector<uint32_t> offsets;
  uint32_t stride = 0;
  std::string attributes;
  for (const Channel& c : channels()) {
    offsets.push_back(stride);
    stride += c.components * c.componentBytes;
    attributes += std::string(attributes.empty() ? "" : ",") + c.attribute + ":" +
                  std::to_string(static_cast<int>(c.format)) + (c.componentBytes == 1 ? "n" : "");
  }
  ASSERT_EQ(stride, 36U);
  const uint32_t indexBytes = static_cast<uint32_t>(kIndices.size()) * 2;
  EXPECT_TRUE(run.has("mesh: sub-meshes 1 vertex buffers 1 vb " + std::to_string(kVertices * stride) + "/" +
                      std::to_string(stride) + " ib " + std::to_string(indexBytes) + "/2\n"))
      << run.out;
  EXPECT_TRUE(run.has("mesh: attributes " + attributes + "\n")) << run.out;

  // What the Metal device holds after the frames.
  const std::vector<uint8_t> vertices = printedBytes(run.out, "vertex");
  ASSERT_EQ(vertices.size(), kVertices * stride) << run.out;
  for (size_t k = 0; k < channels().size(); ++k) {
    const Channel& c = channels()[k];
    for (uint32_t v = 0; v < kVertices; ++v) {
      for (uint32_t i = 0; i < c.components; ++i) {
        const double value = c.values[v * c.components + i];
        const uint8_t* at = vertices.data() + v * stride + offsets[k] + i * c.componentBytes;
        if (c.componentBytes == 4) {
          float f = 0;
          std::memcpy(&f, at, 4);
          EXPECT_EQ(f, static_cast<float>(value)) << c.attribute << " vertex " << v << " component " << i;
        } else {
          EXPECT_EQ(*at, static_cast<uint8_t>(value)) << c.attribute << " vertex " << v << " component " << i;
        }
      }
    }
  }
  const std::vector<uint8_t> indices = printedBytes(run.out, "index");
  ASSERT_EQ(indices.size(), indexBytes) << run.out;
  for (size_t i = 0; i < kIndices.size(); ++i) {
    EXPECT_EQ(indices[2 * i] | (indices[2 * i + 1] << 8), static_cast<int>(kIndices[i])) << "index " << i;
  }
}

// A typed array gives its elements: quads made from positions and indices in every element type of typed array
// (data/scene-typed-lists), drawn by `quarn` through an orthographic camera of one unit a pixel, each cover
// exactly the 10 x 10 pixels of its cell the script placed it on, and nothing else is drawn.
struct ListCase {
  const char* positions;
  const char* indices;
};
const ListCase kListCases[] = {
    {"Float32Array", "Uint8Array"},   {"Float32Array", "Uint16Array"},   {"Float32Array", "Uint32Array"},
    {"Float32Array", "Int8Array"},    {"Float32Array", "Int16Array"},    {"Float32Array", "Int32Array"},
    {"Float32Array", "Float32Array"}, {"Float32Array", "Float64Array"},  {"Float32Array", "Uint8ClampedArray"},
    {"Float32Array", "BigInt64Array"}, {"Float32Array", "BigUint64Array"}, {"Array", "Array"},
    {"Float64Array", "Uint16Array"},  {"Int8Array", "Uint16Array"},      {"Uint8Array", "Uint16Array"},
    {"Uint8ClampedArray", "Uint16Array"}, {"Int16Array", "Uint16Array"}, {"Uint16Array", "Uint16Array"},
    {"Int32Array", "Uint16Array"},    {"Uint32Array", "Uint16Array"},    {"BigInt64Array", "Uint16Array"},
    {"BigUint64Array", "Uint16Array"}, {"Float32Array at an offset", "Uint8Array"}, {"Float64Array", "Float64Array"},
};
constexpr unsigned kColumns = 6, kCell = 16, kInset = 3, kQuad = 10;
constexpr unsigned kGridWidth = kColumns * kCell, kGridHeight = 4 * kCell;

TEST(SceneBundles, QuadsFromTypedArraysOfEveryElementTypeCoverTheirCells) {
  static_assert(std::size(kListCases) == kColumns * 4, "one quad a cell of the 6 x 4 grid");
  const std::filesystem::path bundle = qn::test::makeSceneBundle("scene-typed-lists");
  {
    std::ofstream js(bundle / "cases.js");
    js << "module.exports = { grid: { columns: " << kColumns << ", cell: " << kCell << ", inset: " << kInset
       << ", size: " << kQuad << " }, cases: [\n";
    for (const ListCase& c : kListCases) js << "  ['" << c.positions << "', '" << c.indices << "'],\n";
    js << "] };\n";
  }
  const std::string png = (bundle.parent_path() / "frame.png").string();
  const qn::test::ProgramRun run =
      qn::test::runProgram(QUARN_EXE, "'" + bundle.string() + "' --fast --frames 200 --screen " +
                                          std::to_string(kGridWidth) + "x" + std::to_string(kGridHeight) +
                                          "@1 --dump-frame '" + png + "'");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(run.has("typed-lists: done")) << run.out;
  EXPECT_TRUE(run.has(", 0 script errors")) << run.out;
  qn::test::Frame frame;
  ASSERT_TRUE(frame.read(png)) << run.out;
  ASSERT_EQ(frame.width, kGridWidth);
  ASSERT_EQ(frame.height, kGridHeight);
  size_t white = 0;
  for (size_t i = 0; i < std::size(kListCases); ++i) {
    SCOPED_TRACE(std::string("quad ") + std::to_string(i) + ": positions " + kListCases[i].positions + ", indices " +
                 kListCases[i].indices);
    EXPECT_TRUE(run.has("typed-lists: quad " + std::to_string(i) + " positions " + kListCases[i].positions +
                        " indices " + kListCases[i].indices + "\n"))
        << run.out;
    const unsigned x0 = static_cast<unsigned>(i % kColumns) * kCell, y0 = static_cast<unsigned>(i / kColumns) * kCell;
    size_t covered = 0, outside = 0;
    for (unsigned y = y0; y < y0 + kCell; ++y) {
      for (unsigned x = x0; x < x0 + kCell; ++x) {
        const bool inQuad = x >= x0 + kInset && x < x0 + kInset + kQuad && y >= y0 + kInset && y < y0 + kInset + kQuad;
        const bool lit = frame.is(x, y, 255, 255, 255, 1);
        EXPECT_TRUE(lit || frame.is(x, y, 0, 0, 0, 1)) << frame.describe(x, y);
        covered += inQuad && lit ? 1 : 0;
        outside += !inQuad && lit ? 1 : 0;
        white += lit ? 1 : 0;
      }
    }
    EXPECT_EQ(covered, kQuad * kQuad) << frame.describe(x0 + kInset, y0 + kInset);
    EXPECT_EQ(outside, 0U);
  }
  EXPECT_EQ(white, std::size(kListCases) * kQuad * kQuad);
}

}  // namespace
