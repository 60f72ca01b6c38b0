// Meshes under `quarn run`, as a game builds them: the bundle describes a geometry, builds the mesh with the
// engine's builder, initialises it on the process's device and reads back its rendering sub-mesh (buffers
// of the layout the geometry gives) and the values it described.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/QuarnRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

TEST(QuarnRunMeshes, ABundleBuildsAMeshAndReadsItsSubMeshes) {
  const fs::path bundle = fs::path(qn::test::makeTempDir("quarn-mesh-run")) / "game";
  fs::create_directories(bundle / "jsb-adapter");
  std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "";
  std::ofstream(bundle / "main.js")
      << "const geo = {positions: [0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0], uvs: [0, 0, 1, 0, 0, 1, 1, 1],\n"
         "  indices: [0, 1, 2, 2, 1, 3]};\n"
         "const mesh = jsb.MeshUtils.createMesh(geo);\n"
         "mesh.initialize();\n"
         "const subs = mesh.renderingSubMeshes;\n"
         "const sm = subs[0];\n"
         "const vb = sm.getVertexBuffers()[0], ib = sm.getIndexBuffer();\n"
         "console.info('meshrun: subs ' + subs.length + ' initialised ' + mesh.subMeshCount +\n"
         "  ' vb ' + vb.size + '/' + vb.stride + ' ib ' + ib.size + '/' + ib.stride +\n"
         "  ' attrs ' + sm.getAttributes().map(function (a) { return a.name; }).join(','));\n"
         "console.info('meshrun: positions ' + Array.from(mesh.readAttribute(0, 'a_position')).join(',') +\n"
         "  ' uvs ' + Array.from(mesh.readAttribute(0, 'a_texCoord')).join(',') +\n"
         "  ' indices ' + Array.from(mesh.readIndices(0)).join(','));\n"
         "jsb.onClose = function () { __exit(); };\n"
         "__close();\n";
  int status = -1;
  const std::string out = qn::test::runQuarn("'" + bundle.string() + "' --frames 300", &status);
  EXPECT_EQ(status, 0) << out;
  // Four vertices of position (12 bytes) and uv (8 bytes) interleaved; six 16-bit indices.
  EXPECT_NE(out.find("meshrun: subs 1 initialised 1 vb 80/20 ib 12/2 attrs a_position,a_texCoord"), std::string::npos)
      << out;
  EXPECT_NE(out.find("meshrun: positions 0,0,0,1,0,0,0,1,0,1,1,0 uvs 0,0,1,0,0,1,1,1 indices 0,1,2,2,1,3"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Failed to invoke"), std::string::npos) << out;
  EXPECT_EQ(out.find("jsb: ERROR"), std::string::npos) << out;
}

}  // namespace
