// The render-graph module on "render" in real V8 over recording implementations of its interfaces
// (RenderRecorders.h): one table per class over its members and forms, checking the exact arguments that
// reach the interface: the defaults of the shorter forms, form fallbacks and count messages, names given as
// numbers, objects of another class refused by the class check, the receiver check, and the pipeline members
// a pipeline other than the native one refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/ReportLines.h"
#include "RecordingDevice.h"
#include "RenderRecorders.h"
#include "ScriptRig.h"
#include "bindings/kit/Kit.h"
#include "bindings/manual/jsb_module_register.h"
#include "core/assets/Material.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/PointLight.h"
#include "scene/RangedDirectionalLight.h"
#include "scene/SphereLight.h"
#include "scene/SpotLight.h"

namespace {
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace render_module_recording_test {

using namespace qn::render;        // NOLINT: the module under test
using namespace qn::test;  // NOLINT: its recording implementation
using Lines = std::vector<std::string>;

// Passed by give() to each toScript call, so the test's own objects are converted under the render
// module's name.
constexpr qn::kit::Module kTestModule{"bindings/auto/jsb_render_auto"};

// One script statement, the calls it must leave on the recording builders (in order), and a piece of text
// the captured log must hold (empty: the log stays empty).
struct Row {
  // Run as a global statement, so a `var` in one row stays visible to later rows of the same test.
  // Some rows depend on this, for example the useLightFrustum rows need the `scene` row before
  // them, so the order within a table matters.
  std::string code;
  // Compared as a whole list, so a surplus call fails the row just as a missing one does. An empty
  // list states that nothing reached the interface.
  Lines calls;
  // One matching line is enough, and other lines beside it are not checked. A leading '$' asks for
  // the text at the end of a line, which is how family() tells a bare count from a count with an
  // expectation after it.
  std::string logged;
};

// Fixture that joins three parts: real scene, asset and gfx objects, recording builders that all
// write to `rec`, and script globals that name both. A statement run in script goes through the
// bindings to a recording builder, which notes the call as text, and check() compares that text
// with the row. Objects show up in the text by the label given in SetUp, which equals their global
// name, so a call mostly reads back as it was written. The builders are members of the fixture, so
// script must never delete them.
class RenderRecordingTest : public qn::test::ScriptTest {
 protected:
  // The base SetUp goes first, since give() needs a running engine with a global object. The order
  // after that is native objects, then labels, then globals.
  void SetUp() override {
    qn::test::ScriptTest::SetUp();
    // The device comes before the objects below because the cameras, the sampler, the buffer and
    // the texture are all made with it.
    device = std::make_unique<qn::test::RecordingDevice>();
    ASSERT_TRUE(device->initialize(qn::gfx::DeviceInfo{}));
    // The fixture holds its own reference to each of these objects, so they outlive any script
    // wrapper that is collected in the middle of a test.
    camera = new qn::scene::Camera(device.get());
    camera2 = new qn::scene::Camera(device.get());
    directional = new qn::scene::DirectionalLight();
    spot = new qn::scene::SpotLight();
    sphere = new qn::scene::SphereLight();
    point = new qn::scene::PointLight();
    ranged = new qn::scene::RangedDirectionalLight();
    material = new qn::Material();
    sampler = device->getSampler(qn::gfx::SamplerInfo{});
    buffer = device->createBuffer(
        qn::gfx::BufferInfo{qn::gfx::BufferUsageBit::UNIFORM, qn::gfx::MemoryUsageBit::DEVICE, 64, 64});
    qn::gfx::TextureInfo ti;
    ti.width = 4;
    ti.height = 4;
    ti.format = qn::gfx::Format::RGBA8;
    texture = device->createTexture(ti);
    // Keyed by address: the recorder turns a pointer argument back into one of these names. Keep
    // each label equal to the global given below, because the expected texts in the tables are
    // written with them.
    rec.labels = {{camera.get(), "camera"},   {camera2.get(), "camera2"}, {directional.get(), "directional"},
                  {spot.get(), "spot"},       {sphere.get(), "sphere"},   {point.get(), "point"},
                  {ranged.get(), "ranged"},   {material.get(), "material"}, {sampler, "sampler"},
                  {buffer.get(), "buffer"},   {texture.get(), "texture"}};
    give("camera", camera.get());
    give("camera2", camera2.get());
    give("directional", directional.get());
    give("spot", spot.get());
    give("sphere", sphere.get());
    give("point", point.get());
    give("ranged", ranged.get());
    give("material", material.get());
    give("sampler", sampler);
    give("buffer", buffer.get());
    give("texture", texture.get());
    // The cast makes T in give() the interface and not the recording class, so toScript is
    // instantiated for the type the bindings know. The same holds for the builders, the pipeline
    // and the module below.
    give("pass", static_cast<RenderPassBuilder*>(&pass));
    give("basic", static_cast<BasicRenderPassBuilder*>(&basic));
    give("bms", static_cast<BasicMultisampleRenderPassBuilder*>(&basicMs));
    give("ms", static_cast<MultisampleRenderPassBuilder*>(&ms));
    give("compute", static_cast<ComputePassBuilder*>(&compute));
    give("queue", static_cast<RenderQueueBuilder*>(&queue));
    give("pipeline", static_cast<Pipeline*>(&pipeline));
    give("module", static_cast<RenderingModule*>(&module));
    // Drops whatever the setup logged, so the first assertion of a test sees only its own output.
    log.clear();
  }
  void TearDown() override {
    // Lets go of the script's references, both the globals from SetUp and the variables the tables
    // declare, so that the collection below can release the wrappers while the engine, the
    // recorder and the device still exist. A name that a test never declared does no harm: the
    // assignment just creates it as undefined. A new variable that holds a builder across rows
    // belongs in this list.
    run("for (const k of ['camera', 'camera2', 'directional', 'spot', 'sphere', 'point', 'ranged', 'material',"
        " 'sampler', 'buffer', 'texture', 'pass', 'basic', 'bms', 'ms', 'compute', 'queue', 'pipeline', 'module',"
        " 'sub', 'msub', 'csub', 'cq', 'scene']) globalThis[k] = undefined;");
    collect();
    qn::test::ScriptTest::TearDown();
    // The buffer and the texture are released before the device that created them is destroyed.
    // The sampler needs no such step, as the fixture only borrows it.
    buffer = nullptr;
    texture = nullptr;
    device->destroy();
    device.reset();
  }
  void addRegistrations() override {
    // The render module is registered last, after the gfx, assets and scene modules whose objects
    // the rows pass to its members.
    engine->addRegisterCallback(register_all_quarn);
    engine->addRegisterCallback(register_all_quarn_manual);
    engine->addRegisterCallback(register_all_gfx);
    engine->addRegisterCallback(register_all_assets);
    engine->addRegisterCallback(register_all_assets_manual);
    engine->addRegisterCallback(register_all_geometry);
    engine->addRegisterCallback(register_all_scene);
    engine->addRegisterCallback(register_all_render);
  }
  template <typename T>
  void give(const char* name, T* object) {
    se::Value v;
    // A failed ASSERT leaves only give(), not SetUp, so the remaining globals are still set. The
    // failure is fatal all the same, and gtest then skips the test body but still runs TearDown.
    ASSERT_TRUE(qn::kit::toScript<T*>(object, &v, nullptr, &kTestModule));
    ASSERT_TRUE(v.isObject()) << name;
    // Setting a property on the global object makes the name usable as a plain variable in the
    // rows.
    se::ScriptEngine::getInstance()->getGlobalObject()->setProperty(name, v);
  }
  // The captured lines with source lines masked; the capture is emptied.
  Lines lines() {
    // Reading consumes the capture, so a caller that needs the lines more than once has to keep
    // the result, as check() does with `got`.
    Lines out = qn::test::tableLines(log);
    log.clear();
    return out;
  }
  // Runs each row (a throw counts as a failed row) and compares the calls and the log.
  void check(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
      SCOPED_TRACE(r.code);
      // Both results are dropped on purpose: calls and log lines from earlier statements must not
      // count for this row. The subpass test, for example, creates `sub` and `msub` with run()
      // before its first table, and those two calls would otherwise show up in the first row.
      rec.take();
      lines();
      // This holds for refused calls too: a wrong argument or count is expected to leave a log
      // line and return, not to throw into the script. EXPECT is used instead of ASSERT so that
      // one bad row does not hide the rows after it.
      EXPECT_TRUE(tryRun(r.code));
      EXPECT_EQ(rec.take(), r.calls);
      const Lines got = lines();
      if (r.logged.empty()) {
        // A row without a text demands silence, so a call that arrives correctly but logs a
        // warning on the way still fails.
        EXPECT_EQ(got, Lines{});
      } else {
        // "$text": a line that ends with the text; otherwise a line that holds it.
        const bool atEnd = r.logged[0] == '$';
        // The '$' is a mark for this function and not part of the message, so it is cut off before
        // the search.
        const std::string want = atEnd ? r.logged.substr(1) : r.logged;
        EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&](const std::string& l) {
          // The search runs from the back because the end test needs the last occurrence. For
          // "$wrong number of arguments: 1" a line ending in "arguments: 1" passes, while
          // "arguments: 1, was expecting 2" contains the text but goes on after it, so at +
          // want.size() is less than l.size() and the line is turned down.
          const size_t at = l.rfind(want);
          return at != std::string::npos && (!atEnd || at + want.size() == l.size());
        }))
            << "wanted a line with: " << r.logged << "\ngot:\n"
            << [&] {
                 // Joins the captured lines for the failure message. gtest evaluates the streamed
                 // part only when the expectation fails, so passing rows do not pay for it.
                 std::string all;
                 for (const auto& l : got) all += l + "\n";
                 return all;
               }();
      }
    }
  }

  std::unique_ptr<qn::test::RecordingDevice> device;
  qn::IntrusivePtr<qn::scene::Camera> camera;
  qn::IntrusivePtr<qn::scene::Camera> camera2;
  qn::IntrusivePtr<qn::scene::DirectionalLight> directional;
  qn::IntrusivePtr<qn::scene::SpotLight> spot;
  qn::IntrusivePtr<qn::scene::SphereLight> sphere;
  qn::IntrusivePtr<qn::scene::PointLight> point;
  qn::IntrusivePtr<qn::scene::RangedDirectionalLight> ranged;
  qn::IntrusivePtr<qn::Material> material;
  qn::gfx::Sampler* sampler{nullptr};  // the device's
  qn::IntrusivePtr<qn::gfx::Buffer> buffer;
  qn::IntrusivePtr<qn::gfx::Texture> texture;

  // Declared before the builders that are constructed with it, so it exists before them and is
  // destroyed after them. One recorder serves them all, which gives calls on different builders a
  // common order.
  Recorder rec;
  // The text is the prefix the builder puts before its calls. It matches the global name from
  // SetUp, which lets the tables use one string for both the script side and the expected side.
  RecRenderPass pass{rec, "pass"};
  RecBasicRenderPass basic{rec, "basic"};
  RecBasicMultisamplePass basicMs{rec, "bms"};
  RecMultisamplePass ms{rec, "ms"};
  RecComputePass compute{rec, "compute"};
  RecQueue queue{rec, "queue"};
  // A recording pipeline, not the native one. That is why its runtime members are reached while
  // the construction members are refused.
  RecPipeline pipeline{rec};
  RecModule module{rec};
};

// The count message of a family (`got` arguments, `expected` the counts the family takes).
std::string count(const std::string& got, const std::string& expected) {
  // For members with a single form. count("1", "2") gives "wrong number of arguments: 1, was
  // expecting 2"; overloaded members log no expectation, so their rows use family() instead.
  return "wrong number of arguments: " + got + ", was expecting " + expected;
}
// The message of a call whose count no form of an overload family takes (the line ends at the count).
std::string family(const std::string& got) { return "$wrong number of arguments: " + got; }
// Logged when the count fits but an argument cannot be converted. This separates a wrong type from
// a wrong count, which has its own messages above.
const char* const kRefused = "Error processing arguments";

TEST_F(RenderRecordingTest, SetterMembersPassTheirConvertedValues) {
  check({
      {"queue.setMat4('m', new Float32Array([1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 4, 5, 6, 1]))",
       {"queue.setMat4('m', mat4(1 0 0 0 0 2 0 0 0 0 3 0 4 5 6 1))"}, ""},
      {"queue.setQuaternion('q', {x: 0, y: 0, z: 0.5, w: 1})", {"queue.setQuaternion('q', quat(0, 0, 0.5, 1))"}, ""},
      {"queue.setColor('c', {x: 0.25, y: 0.5, z: 1, w: 1})", {"queue.setColor('c', color(0.25, 0.5, 1, 1))"}, ""},
      {"queue.setVec4('v', {x: 1, y: 2, z: 3, w: 4})", {"queue.setVec4('v', vec4(1, 2, 3, 4))"}, ""},
      {"queue.setVec2('v2', {x: -1, y: 0.5})", {"queue.setVec2('v2', vec2(-1, 0.5))"}, ""},
      {"queue.setFloat('f', 1.5)", {"queue.setFloat('f', 1.5)"}, ""},
      {"queue.setArrayBuffer('bytes', new ArrayBuffer(12))", {"queue.setArrayBuffer('bytes', bytes(12))"}, ""},
      // A typed array hands over its whole buffer, not only the range it views (the holder rule).
      {"queue.setArrayBuffer('bytes', new Float32Array(new ArrayBuffer(64), 16, 4))",
       {"queue.setArrayBuffer('bytes', bytes(64))"}, ""},
      {"queue.setBuffer('b', buffer)", {"queue.setBuffer('b', buffer)"}, ""},
      {"queue.setReadWriteBuffer('rw', null)", {"queue.setReadWriteBuffer('rw', null)"}, ""},
      {"queue.setTexture('t', texture)", {"queue.setTexture('t', texture)"}, ""},
      {"queue.setReadWriteTexture('rwt', texture)", {"queue.setReadWriteTexture('rwt', texture)"}, ""},
      {"queue.setSampler('s', sampler)", {"queue.setSampler('s', sampler)"}, ""},
      // Names given as numbers arrive as their text.
      {"queue.setFloat(7, 2)", {"queue.setFloat('7', 2)"}, ""},
      {"queue.setVec4(1.5, {x: 0, y: 0, z: 0, w: 0})", {"queue.setVec4('1.5', vec4(0, 0, 0, 0))"}, ""},
      // Objects of another class, and a name that is an object, are refused before the interface.
      {"queue.setSampler('s', texture)", {}, kRefused},
      {"queue.setTexture('t', buffer)", {}, kRefused},
      {"queue.setBuffer('b', new render.PipelineCapabilities())", {}, kRefused},
      {"queue.setFloat({}, 1)", {}, kRefused},
      {"queue.setArrayBuffer('bytes', 5)", {}, kRefused},
      // No bytes is no value: refused, the constant kept.
      {"queue.setArrayBuffer('bytes', null)", {}, kRefused},
      {"queue.setArrayBuffer('bytes', undefined)", {}, kRefused},
      {"queue.setFloat('f')", {}, count("1", "2")},
      // The built-in setters take the scene's objects by class.
      {"queue.setBuiltinCameraConstants(camera)", {"queue.setBuiltinCameraConstants(camera)"}, ""},
      {"queue.setBuiltinShadowMapConstants(directional)", {"queue.setBuiltinShadowMapConstants(directional)"}, ""},
      {"queue.setBuiltinDirectionalLightConstants(directional, camera)",
       {"queue.setBuiltinDirectionalLightConstants(directional, camera)"}, ""},
      {"queue.setBuiltinSphereLightConstants(sphere, camera)", {"queue.setBuiltinSphereLightConstants(sphere, camera)"},
       ""},
      {"queue.setBuiltinSpotLightConstants(spot, camera2)", {"queue.setBuiltinSpotLightConstants(spot, camera2)"}, ""},
      {"queue.setBuiltinPointLightConstants(point, null)", {"queue.setBuiltinPointLightConstants(point, null)"}, ""},
      {"queue.setBuiltinRangedDirectionalLightConstants(ranged, camera)",
       {"queue.setBuiltinRangedDirectionalLightConstants(ranged, camera)"}, ""},
      {"queue.setBuiltinSpotLightFrustumConstants(spot)", {"queue.setBuiltinSpotLightFrustumConstants(spot)"}, ""},
      // The frustum family: the shorter form's cascade level is 0.
      {"queue.setBuiltinDirectionalLightFrustumConstants(camera, directional)",
       {"queue.setBuiltinDirectionalLightFrustumConstants(camera, directional, 0)"}, ""},
      {"queue.setBuiltinDirectionalLightFrustumConstants(camera, directional, 3)",
       {"queue.setBuiltinDirectionalLightFrustumConstants(camera, directional, 3)"}, ""},
      {"queue.setBuiltinDirectionalLightFrustumConstants(camera)", {}, family("1")},
      // A light of another kind, a camera for a light, a light for a camera: refused.
      {"queue.setBuiltinShadowMapConstants(spot)", {}, kRefused},
      {"queue.setBuiltinSpotLightFrustumConstants(directional)", {}, kRefused},
      {"queue.setBuiltinSphereLightConstants(camera, camera)", {}, kRefused},
      {"queue.setBuiltinCameraConstants(directional)", {}, kRefused},
      // The node members.
      {"queue.name = 42", {"queue.setName('42')"}, ""},
      {"queue.name", {"queue.getName()"}, ""},
      {"queue.setCustomBehavior('shadow')", {"queue.setCustomBehavior('shadow')"}, ""},
  });
  // Looks at the native side: the number 42 assigned in script was stored as text.
  EXPECT_EQ(queue.name, "42");
}

// A plain object stands for the light info, and its absent fields take null, 0 and false. In the
// full one culledByLight: 1 arrives as true, and a light of the wrong class stops the whole call
// with a line naming LightInfo. Swapped arguments, as in addCameraQuad(material, camera, 2), are
// caught by class. Numbers are treated in two ways here: as a target name 3 becomes '3', but as a
// custom command 5 becomes the empty string.
TEST_F(RenderRecordingTest, QueueMembersAndTheirShorterForms) {
  // The recorder numbers the builders it hands out, so the first addScene yields `scene1`, and the
  // `scene` variable keeps speaking to that one.
  check({
      {"queue.addSceneOfCamera(camera, {})", {"queue.addSceneOfCamera(camera, light(null, 0, false), 0)"}, ""},
      {"queue.addSceneOfCamera(camera, {light: directional, level: 2, culledByLight: 1}, 8)",
       {"queue.addSceneOfCamera(camera, light(directional, 2, true), 8)"}, ""},
      {"queue.addSceneOfCamera(camera, {light: camera})", {}, "LightInfo"},
      {"queue.addSceneOfCamera(camera)", {}, family("1")},
      {"var scene = queue.addScene(camera, 1)", {"queue.addScene(camera, 1, null)"}, ""},
      {"scene.useLightFrustum(directional)", {"scene1.useLightFrustum(directional, 0, null)"}, ""},
      {"scene.useLightFrustum(spot, 2)", {"scene1.useLightFrustum(spot, 2, null)"}, ""},
      {"scene.useLightFrustum(directional, 1, camera2)", {"scene1.useLightFrustum(directional, 1, camera2)"}, ""},
      {"scene.useLightFrustum(camera)", {}, kRefused},
      {"queue.addScene(camera2, 8, point) instanceof render.SceneBuilder", {"queue.addScene(camera2, 8, point)"}, ""},
      {"queue.addScene(camera)", {}, family("1")},
      {"queue.addFullscreenQuad(material, 1)", {"queue.addFullscreenQuad(material, 1, 0)"}, ""},
      {"queue.addFullscreenQuad(material, 0, 4)", {"queue.addFullscreenQuad(material, 0, 4)"}, ""},
      {"queue.addFullscreenQuad(camera, 0)", {}, kRefused},
      {"queue.addCameraQuad(camera, material, 2)", {"queue.addCameraQuad(camera, material, 2, 0)"}, ""},
      {"queue.addCameraQuad(camera, material, 2, 16)", {"queue.addCameraQuad(camera, material, 2, 16)"}, ""},
      {"queue.addCameraQuad(material, camera, 2)", {}, kRefused},
      {"queue.clearRenderTarget('color')", {"queue.clearRenderTarget('color', color(0, 0, 0, 0))"}, ""},
      {"queue.clearRenderTarget(3, {x: 1, y: 0, z: 0, w: 1})", {"queue.clearRenderTarget('3', color(1, 0, 0, 1))"},
       ""},
      {"queue.setViewport({left: 1, top: 2, width: 30, height: 40, minDepth: 0, maxDepth: 0.5})",
       {"queue.setViewport(viewport(1, 2, 30, 40, 0, 0.5))"}, ""},
      {"queue.addCustomCommand('blit')", {"queue.addCustomCommand('blit')"}, ""},
      // Anything but a string is the empty command.
      {"queue.addCustomCommand(5)", {"queue.addCustomCommand('')"}, ""},
  });
}

TEST_F(RenderRecordingTest, RasterPassMembersAndTheirShorterForms) {
  // The members every raster pass has, through each class that carries them.
  for (const std::string node : {"basic", "bms", "ms", "pass"}) {
    SCOPED_TRACE(node);
    // One prefix serves both sides, since each of these builders has the same name as script
    // global and as recorder label.
    const std::string n = node + ".";
    // Each longer form fixes one more argument and leaves the rest at their defaults. For
    // addDepthStencil these are 1, 0, 1, 0, 6 after the name, so ('d', 1, 0, 0.5) must arrive as
    // 1, 0, 0.5, 0, 6. At some point each added argument is given a value other than its default;
    // otherwise a form that ignored it would go unnoticed. Six arguments are the most this member
    // takes, and a seventh gives the count message.
    check({
        {n + "addRenderTarget('c')", {n + "addRenderTarget('c', 1, 0, color(0, 0, 0, 0))"}, ""},
        {n + "addRenderTarget('c', 0)", {n + "addRenderTarget('c', 0, 0, color(0, 0, 0, 0))"}, ""},
        {n + "addRenderTarget('c', 2, 1)", {n + "addRenderTarget('c', 2, 1, color(0, 0, 0, 0))"}, ""},
        {n + "addRenderTarget(9, 1, 0, {x: 0.5, y: 0, z: 0, w: 1})",
         {n + "addRenderTarget('9', 1, 0, color(0.5, 0, 0, 1))"}, ""},
        {n + "addRenderTarget()", {}, family("0")},
        {n + "addRenderTarget({}, 1)", {}, kRefused},
        {n + "addDepthStencil('d')", {n + "addDepthStencil('d', 1, 0, 1, 0, 6)"}, ""},
        {n + "addDepthStencil('d', 0)", {n + "addDepthStencil('d', 0, 0, 1, 0, 6)"}, ""},
        {n + "addDepthStencil('d', 1, 1)", {n + "addDepthStencil('d', 1, 1, 1, 0, 6)"}, ""},
        {n + "addDepthStencil('d', 1, 0, 0.5)", {n + "addDepthStencil('d', 1, 0, 0.5, 0, 6)"}, ""},
        {n + "addDepthStencil('d', 1, 0, 0.5, 7)", {n + "addDepthStencil('d', 1, 0, 0.5, 7, 6)"}, ""},
        {n + "addDepthStencil('d', 1, 0, 0.5, 7, 2)", {n + "addDepthStencil('d', 1, 0, 0.5, 7, 2)"}, ""},
        {n + "addDepthStencil('d', 1, 0, 0.5, 7, 2, 0)", {}, family("7")},
        {n + "addTexture('t', 'slot')", {n + "addTexture('t', 'slot', null, 0)"}, ""},
        {n + "addTexture('t', 'slot', sampler)", {n + "addTexture('t', 'slot', sampler, 0)"}, ""},
        {n + "addTexture('t', 4, sampler, 1)", {n + "addTexture('t', '4', sampler, 1)"}, ""},
        {n + "addTexture('t', 'slot', texture)", {}, kRefused},
        {n + "addQueue() instanceof render.RenderQueueBuilder", {n + "addQueue(0, 'default')"}, ""},
        {n + "addQueue(2)", {n + "addQueue(2, 'default')"}, ""},
        {n + "addQueue(1, 'post')", {n + "addQueue(1, 'post')"}, ""},
        {n + "addQueue(1, 'post', 3)", {}, family("3")},
        {n + "setViewport({left: 0, top: 0, width: 8, height: 4, minDepth: 0, maxDepth: 1})",
         {n + "setViewport(viewport(0, 0, 8, 4, 0, 1))"}, ""},
        {n + "setVersion('v', 12)", {n + "setVersion('v', 12)"}, ""},
        {n + "showStatistics = 1", {n + "setShowStatistics(true)"}, ""},
        {n + "showStatistics", {n + "getShowStatistics()"}, ""},
    });
  }
  // The resolves of the multisample passes.
  for (const std::string node : {"bms", "ms"}) {
    SCOPED_TRACE(node);
    const std::string n = node + ".";
    // Both trailing modes default to 1. The explicit 3 and 4 differ from that and from each other,
    // so swapped or dropped modes would show.
    check({
        {n + "resolveRenderTarget('msaa', 'color')", {n + "resolveRenderTarget('msaa', 'color')"}, ""},
        {n + "resolveDepthStencil('ds', 'out')", {n + "resolveDepthStencil('ds', 'out', 1, 1)"}, ""},
        {n + "resolveDepthStencil('ds', 'out', 3)", {n + "resolveDepthStencil('ds', 'out', 3, 1)"}, ""},
        {n + "resolveDepthStencil('ds', 'out', 3, 4)", {n + "resolveDepthStencil('ds', 'out', 3, 4)"}, ""},
        {n + "resolveDepthStencil('ds')", {}, family("1")},
    });
  }
  // The full passes' own members.
  check({
      {"ms.addStorageBuffer('sb', 1, 'slot')", {"ms.addStorageBuffer('sb', 1, 'slot')"}, ""},
      {"ms.addStorageImage('si', 2, 'slot')", {"ms.addStorageImage('si', 2, 'slot')"}, ""},
      {"pass.addStorageBuffer(5, 0, 6)", {"pass.addStorageBuffer('5', 0, '6')"}, ""},
      {"pass.addStorageImage('si', 1, 'img')", {"pass.addStorageImage('si', 1, 'img')"}, ""},
      {"pass.addMaterialTexture('m')", {"pass.addMaterialTexture('m', 17)"}, ""},
      {"pass.addMaterialTexture('m', 16)", {"pass.addMaterialTexture('m', 16)"}, ""},
      {"pass.setCustomShaderStages('n', 32)", {"pass.setCustomShaderStages('n', 32)"}, ""},
      {"var sub = pass.addRenderSubpass('first')", {"pass.addRenderSubpass('first')"}, ""},
      {"var msub = pass.addMultisampleRenderSubpass(4, 1, 'ms')", {"pass.addMultisampleRenderSubpass(4, 1, 'ms')"},
       ""},
      {"pass.addMultisampleRenderSubpass(4, 0)", {}, count("2", "3")},
      {"var csub = pass.addComputeSubpass()", {"pass.addComputeSubpass('')"}, ""},
      {"pass.addComputeSubpass('named')", {"pass.addComputeSubpass('named')"}, ""},
  });
  // Uses the three variables declared by rows of the table above, so those rows have to stay and
  // keep their names.
  EXPECT_EQ(str("[sub instanceof render.RenderSubpassBuilder, msub instanceof render.MultisampleRenderSubpassBuilder,"
                " csub instanceof render.ComputeSubpassBuilder].join()"),
            "true,true,true");
  // A form whose conversion fails hands the call on to the family's other forms; none of them takes the
  // count, so the count message follows the conversion's report, and nothing reaches the pass.
  lines();
  rec.take();
  // Written out instead of as a row because a Row can only ask for a text to be present, and here
  // the absence of a second message matters as well.
  run("pass.addRenderTarget({}, 1);");
  EXPECT_EQ(rec.take(), Lines{});
  const Lines fallback = lines();
  // Gives the index of the first line holding the text, or the number of lines when there is none.
  // With two captured lines, 0 or 1 means found and 2 means absent, which is how the two checks
  // below read it.
  const auto at = [&](const std::string& text) {
    return std::find_if(fallback.begin(), fallback.end(),
                        [&](const std::string& l) { return l.find(text) != std::string::npos; }) -
           fallback.begin();
  };
  // The refused form's lines; the count was right, so no count line follows them.
  EXPECT_LT(at(kRefused), static_cast<std::ptrdiff_t>(fallback.size()));
  // Two arguments are a count the family accepts, so the refusal of `{}` is reported as a
  // conversion failure only, with no count message.
  EXPECT_EQ(at("wrong number of arguments"), static_cast<std::ptrdiff_t>(fallback.size()));
  // The basic classes do not carry the full members.
  EXPECT_EQ(str("[typeof basic.addRenderSubpass, typeof bms.addStorageBuffer, typeof basic.resolveRenderTarget].join()"),
            "undefined,undefined,undefined");
}

// Subpass members take more required arguments than those of a pass: a target or depth stencil
// needs its access and not just a name, and slot names sit between the access and the operations.
TEST_F(RenderRecordingTest, SubpassMembersAndTheirShorterForms) {
  // Created outside the table because both loops below need them. Their calls are discarded when
  // check() clears the recorder before its first row.
  run("var sub = pass.addRenderSubpass('s'); var msub = pass.addMultisampleRenderSubpass(4, 0, 'm');");
  for (const std::string node : {"sub", "msub"}) {
    SCOPED_TRACE(node);
    const std::string n = node + ".";
    // Here the script name and the recorder label differ, as these builders are made by `pass` and
    // numbered by the recorder. Each kind has its own count, so both are number 1.
    const std::string r = node == "sub" ? "subpass1." : "mssubpass1.";
    // Omitted slot names arrive as empty strings, and the values after them default as they do on
    // a pass: addDepthStencil('d', 2) becomes '', '', 1, 0, 1, 0, 6 after the access. An explicit
    // undefined still counts as an argument, so addTexture('t', 's', undefined, 2) picks the
    // four-argument form and passes a null sampler.
    check({
        {n + "addRenderTarget('c', 2)", {r + "addRenderTarget('c', 2, '', 1, 0, color(0, 0, 0, 0))"}, ""},
        {n + "addRenderTarget('c', 2, 'slot')", {r + "addRenderTarget('c', 2, 'slot', 1, 0, color(0, 0, 0, 0))"}, ""},
        {n + "addRenderTarget('c', 2, 'slot', 0)", {r + "addRenderTarget('c', 2, 'slot', 0, 0, color(0, 0, 0, 0))"},
         ""},
        {n + "addRenderTarget('c', 2, 'slot', 0, 1)", {r + "addRenderTarget('c', 2, 'slot', 0, 1, color(0, 0, 0, 0))"},
         ""},
        {n + "addRenderTarget(1, 0, 2, 1, 0, {x: 0, y: 1, z: 0, w: 1})",
         {r + "addRenderTarget('1', 0, '2', 1, 0, color(0, 1, 0, 1))"}, ""},
        {n + "addRenderTarget('c')", {}, family("1")},
        {n + "addDepthStencil('d', 2)", {r + "addDepthStencil('d', 2, '', '', 1, 0, 1, 0, 6)"}, ""},
        {n + "addDepthStencil('d', 2, 'depth')", {r + "addDepthStencil('d', 2, 'depth', '', 1, 0, 1, 0, 6)"}, ""},
        {n + "addDepthStencil('d', 2, 'depth', 'stencil')",
         {r + "addDepthStencil('d', 2, 'depth', 'stencil', 1, 0, 1, 0, 6)"}, ""},
        {n + "addDepthStencil('d', 2, 'depth', 'stencil', 0)",
         {r + "addDepthStencil('d', 2, 'depth', 'stencil', 0, 0, 1, 0, 6)"}, ""},
        {n + "addDepthStencil('d', 2, 'depth', 'stencil', 0, 1)",
         {r + "addDepthStencil('d', 2, 'depth', 'stencil', 0, 1, 1, 0, 6)"}, ""},
        {n + "addDepthStencil('d', 2, 'depth', 'stencil', 0, 1, 0.25)",
         {r + "addDepthStencil('d', 2, 'depth', 'stencil', 0, 1, 0.25, 0, 6)"}, ""},
        {n + "addDepthStencil('d', 2, 'depth', 'stencil', 0, 1, 0.25, 3)",
         {r + "addDepthStencil('d', 2, 'depth', 'stencil', 0, 1, 0.25, 3, 6)"}, ""},
        {n + "addDepthStencil('d', 2, 'depth', 'stencil', 0, 1, 0.25, 3, 2)",
         {r + "addDepthStencil('d', 2, 'depth', 'stencil', 0, 1, 0.25, 3, 2)"}, ""},
        {n + "addDepthStencil('d')", {}, family("1")},
        {n + "addTexture('t', 's')", {r + "addTexture('t', 's', null, 0)"}, ""},
        {n + "addTexture('t', 's', sampler)", {r + "addTexture('t', 's', sampler, 0)"}, ""},
        {n + "addTexture('t', 's', undefined, 2)", {r + "addTexture('t', 's', null, 2)"}, ""},
        {n + "addTexture('t', 's', material)", {}, kRefused},
        {n + "addStorageBuffer('b', 1, 'slot')", {r + "addStorageBuffer('b', 1, 'slot')"}, ""},
        {n + "addStorageImage('i', 2, 'slot')", {r + "addStorageImage('i', 2, 'slot')"}, ""},
        {n + "setViewport({left: 0, top: 0, width: 2, height: 2, minDepth: 0, maxDepth: 1})",
         {r + "setViewport(viewport(0, 0, 2, 2, 0, 1))"}, ""},
        {n + "setCustomShaderStages('x', 16)", {r + "setCustomShaderStages('x', 16)"}, ""},
        {n + "showStatistics = true", {r + "setShowStatistics(true)"}, ""},
        {n + "addQueue()", {r + "addQueue(0, 'default')"}, ""},
        {n + "addQueue(3)", {r + "addQueue(3, 'default')"}, ""},
        {n + "addQueue(3, 'transparent')", {r + "addQueue(3, 'transparent')"}, ""},
    });
  }
  check({
      {"msub.resolveRenderTarget('a', 'b')", {"mssubpass1.resolveRenderTarget('a', 'b')"}, ""},
      {"msub.resolveDepthStencil('a', 'b')", {"mssubpass1.resolveDepthStencil('a', 'b', 1, 1)"}, ""},
      {"msub.resolveDepthStencil('a', 'b', 0)", {"mssubpass1.resolveDepthStencil('a', 'b', 0, 1)"}, ""},
      {"msub.resolveDepthStencil('a', 'b', 0, 2)", {"mssubpass1.resolveDepthStencil('a', 'b', 0, 2)"}, ""},
  });
  // Resolves exist on the multisample class alone; the plain subpass must not expose them.
  EXPECT_EQ(str("typeof sub.resolveRenderTarget"), "undefined");
}

TEST_F(RenderRecordingTest, ComputeMembersAndTheirShorterForms) {
  // The first compute subpass of this test, therefore `csubpass1` in the recorded calls.
  run("var csub = pass.addComputeSubpass('c');");
  for (const std::string node : {"csub", "compute"}) {
    SCOPED_TRACE(node);
    const std::string n = node + ".";
    // `compute` belongs to the fixture and keeps its own label, while `csub` was handed out by
    // `pass` and has a numbered one.
    const std::string r = node == "csub" ? "csubpass1." : "compute.";
    // Compute queues take a name only, unlike the raster addQueue with its hint in front, so the
    // short form records just 'default'. `cq` is assigned again in each round of the loop, and the
    // value from the `compute` round is what the table after the loop uses.
    check({
        {n + "addTexture('t', 's')", {r + "addTexture('t', 's', null, 0)"}, ""},
        {n + "addTexture('t', 's', sampler)", {r + "addTexture('t', 's', sampler, 0)"}, ""},
        {n + "addTexture('t', 's', null, 1)", {r + "addTexture('t', 's', null, 1)"}, ""},
        {n + "addTexture('t')", {}, family("1")},
        {n + "addStorageBuffer('b', 1, 's')", {r + "addStorageBuffer('b', 1, 's')"}, ""},
        {n + "addStorageImage('i', 0, 3)", {r + "addStorageImage('i', 0, '3')"}, ""},
        {n + "setCustomShaderStages('x', 32)", {r + "setCustomShaderStages('x', 32)"}, ""},
        {"var cq = " + n + "addQueue()", {r + "addQueue('default')"}, ""},
        {n + "addQueue('late') instanceof render.ComputeQueueBuilder", {r + "addQueue('late')"}, ""},
    });
  }
  // The queue count runs on across both builders: `csub` hands out cqueue1 and cqueue2, then
  // `compute` hands out cqueue3, which `cq` keeps, and one more under 'late'. Adding or removing
  // an addQueue row in the loop changes the number expected here. Note also that
  // addMaterialTexture defaults to 32 on a compute pass but to 17 on a render pass.
  check({
      {"csub.addRenderTarget('rt', 'slot')", {"csubpass1.addRenderTarget('rt', 'slot')"}, ""},
      {"compute.addMaterialTexture('m')", {"compute.addMaterialTexture('m', 32)"}, ""},
      {"compute.addMaterialTexture('m', 1)", {"compute.addMaterialTexture('m', 1)"}, ""},
      // cq is the last queue the compute pass handed out (the third compute queue).
      {"cq.addDispatch(8, 4, 1)", {"cqueue3.addDispatch(8, 4, 1, null, 0)"}, ""},
      {"cq.addDispatch(8, 4, 1, material)", {"cqueue3.addDispatch(8, 4, 1, material, 0)"}, ""},
      {"cq.addDispatch(8, 4, 1, material, 2)", {"cqueue3.addDispatch(8, 4, 1, material, 2)"}, ""},
      {"cq.addDispatch(8, 4, 1, camera)", {}, kRefused},
      {"cq.addDispatch(8, 4)", {}, family("2")},
  });
  EXPECT_EQ(str("typeof csub.addMaterialTexture"), "undefined");
}

// The pipeline here is only a recorder, so the runtime members have to go through the interface
// and not assume the native class. A list with a wrong element still makes the call, with null in
// that place, whereas an argument that is no list at all is refused. Numbers for integer macros
// lose their fraction toward zero: -3.7 arrives as -3.
TEST_F(RenderRecordingTest, RuntimeMembersReachAPipelineOfAnyKind) {
  check({
      {"pipeline.activate(null)", {"pipeline.activate(null)"}, ""},
      {"pipeline.destroy()", {"pipeline.destroy()"}, ""},
      {"pipeline.render([camera, camera2])", {"pipeline.render([camera, camera2])"}, ""},
      {"pipeline.render([])", {"pipeline.render([])"}, ""},
      // The shared list rule: an element of another class is reported and arrives as null.
      {"pipeline.render([camera, material])", {"pipeline.render([camera, null])"}, "convert error at 1"},
      {"pipeline.render(camera)", {}, kRefused},
      {"pipeline.device", {"pipeline.getDevice()"}, ""},
      {"pipeline.macros", {"pipeline.getMacros()"}, ""},
      // Never asks the pipeline.
      {"pipeline.geometryRenderer", {}, ""},
      {"pipeline.shadingScale = 0.5", {"pipeline.setShadingScale(0.5)"}, ""},
      {"pipeline.profiler = null", {"pipeline.setProfiler(null)"}, ""},
      {"pipeline.getMacroString(3)", {"pipeline.getMacroString('3')"}, ""},
      {"pipeline.getMacroInt('QN_A')", {"pipeline.getMacroInt('QN_A')"}, ""},
      {"pipeline.getMacroBool('QN_B')", {"pipeline.getMacroBool('QN_B')"}, ""},
      {"pipeline.setMacroString('QN_S', 4)", {"pipeline.setMacroString('QN_S', '4')"}, ""},
      {"pipeline.setMacroInt('QN_A', -3.7)", {"pipeline.setMacroInt('QN_A', -3)"}, ""},
      // The kit's boolean rule: a number is true when not zero; text is not a boolean.
      {"pipeline.setMacroBool('QN_B', 0.5)", {"pipeline.setMacroBool('QN_B', true)"}, ""},
      {"pipeline.setMacroBool('QN_B', 'yes')", {"pipeline.setMacroBool('QN_B', false)"}, ""},
      {"pipeline.setMacroBool('QN_B', 0)", {"pipeline.setMacroBool('QN_B', false)"}, ""},
      {"pipeline.onGlobalPipelineStateChanged()", {"pipeline.onGlobalPipelineStateChanged()"}, ""},
      {"pipeline.setMacroInt('QN_A')", {}, count("1", "2")},
      // The construction members need the native pipeline: another one is refused with a line.
      {"pipeline.addRenderPass(64, 64, 'default')", {}, "this pipeline has no render graph; nothing done"},
      {"pipeline.addRenderTarget('rt', 44, 16, 16)", {}, "this pipeline has no render graph; nothing done"},
      {"pipeline.beginSetup()", {}, "this pipeline has no render graph; nothing done"},
      {"pipeline.addComputePass('c')", {}, "this pipeline has no render graph; nothing done"},
  });
  // A refused construction member still returns something the script can test. String() keeps null
  // apart from undefined, which would read "undefined".
  EXPECT_EQ(str("String(pipeline.addRenderPass(64, 64, 'default'))"), "null");
  // Members that return an id answer a refusal with the largest unsigned 32-bit value, which
  // script sees as a positive number and not as -1.
  EXPECT_EQ(num("pipeline.addRenderTarget('rt', 44, 16, 16)"), 4294967295.0);
  // 0.5 is exact as a float, so plain equality is enough to show that the property row reached the
  // pipeline object.
  EXPECT_EQ(pipeline.shadingScale, 0.5F);
}

TEST_F(RenderRecordingTest, RenderingModuleMembersTakeNamesGivenAsNumbers) {
  // Only name parameters turn numbers into text. In getPhaseID(8, 0) the parent id stays the
  // number 8 while the second argument becomes '0'.
  check({
      {"module.getPassID('forward')", {"module.getPassID('forward')"}, ""},
      {"module.getPassID(12)", {"module.getPassID('12')"}, ""},
      {"module.getSubpassID(7, 'sub')", {"module.getSubpassID(7, 'sub')"}, ""},
      {"module.getPhaseID(8, 0)", {"module.getPhaseID(8, '0')"}, ""},
      {"module.getPhaseID(8)", {}, count("1", "2")},
      {"module.getPassID({})", {}, kRefused},
  });
  // The rows compare only the calls made, so the way back needs its own check: the id the
  // recording module answers must reach script as a number.
  EXPECT_EQ(num("module.getPhaseID(8, 'p')"), 9);
}

// Every builder a member hands out is a new script object of the declared class that owns it: the builder is
// deleted once its wrapper is collected, never before; builders the caller handed to script stay the caller's.
TEST_F(RenderRecordingTest, BuilderResultsAreOwnedByTheirWrappers) {
  // Three builders are made: queue1 and queue2 from the pass, and scene1 from queue1. Dropping
  // some and keeping another shows that each wrapper answers for its own builder.
  run("var q1 = pass.addQueue(); var q2 = pass.addQueue(); var s1 = q1.addScene(camera, 1);");
  // Comparing prototypes is stricter than instanceof, which would also accept an object of a
  // derived class.
  EXPECT_EQ(str("[q1 !== q2, Object.getPrototypeOf(q1) === render.RenderQueueBuilder.prototype,"
                " Object.getPrototypeOf(s1) === render.SceneBuilder.prototype].join()"),
            "true,true,true");
  collect();
  // A collection while the variables still refer to the wrappers must delete nothing.
  EXPECT_EQ(rec.deleted, Lines{}) << "held builders live";
  run("q1 = undefined; s1 = undefined;");
  collect();
  collect();
  // Works on a copy, sorted because the order in which a collection finalizes wrappers is not
  // fixed. The recorder's own list stays as it is and goes on accumulating for the second
  // comparison.
  Lines deleted = rec.deleted;
  std::sort(deleted.begin(), deleted.end());
  EXPECT_EQ(deleted, (Lines{"queue1", "scene1"}));
  // Clears the recorded calls so that only the next statement is compared. The list of deleted
  // builders is separate and is not emptied by this.
  rec.take();
  // queue2 must still work after its sibling from the same pass has been deleted.
  run("q2.addCustomCommand('still here');");
  EXPECT_EQ(rec.take(), Lines{"queue2.addCustomCommand('still here')"});
  // The builders the test handed over are not script's to delete.
  run("pass = undefined; queue = undefined; compute = undefined;");
  collect();
  collect();
  // The same two names are expected again. The fixture's builders are ordinary members, so a
  // wrapper that deleted one would destroy memory that was never allocated on its own; queue2 is
  // missing because `q2` still holds it.
  deleted = rec.deleted;
  std::sort(deleted.begin(), deleted.end());
  EXPECT_EQ(deleted, (Lines{"queue1", "scene1"}));
}

// A member called on an object of another class (through the prototype, or on a plain object) reaches no
// interface: the receiver check refuses it.
TEST_F(RenderRecordingTest, MembersRefuseAReceiverOfAnotherClass) {
  // Refusal is silent here: no call, no log line and no exception, so both expectations are empty.
  // Having a member of the same name is not enough, as the compute version of addMaterialTexture
  // refuses a render pass. A parent's object is refused as well: `basic` cannot take the member of
  // the full render pass, although the rows after this table show that the reverse direction
  // works.
  check({
      {"render.RenderQueueBuilder.prototype.addCustomCommand.call(pass, 'x')", {}, ""},
      {"render.RenderPassBuilder.prototype.addMaterialTexture.call(basic, 'm')", {}, ""},
      {"render.ComputePassBuilder.prototype.addMaterialTexture.call(pass, 'm')", {}, ""},
      {"render.Setter.prototype.setFloat.call({}, 'f', 1)", {}, ""},
      {"render.PipelineRuntime.prototype.destroy.call(queue)", {}, ""},
      {"render.RenderingModule.prototype.getPassID.call(pipeline, 'p')", {}, ""},
  });
  // A member of a parent class reaches a child's object.
  check({{"render.BasicRenderPassBuilder.prototype.addQueue.call(ms, 1)", {"ms.addQueue(1, 'default')"}, ""},
         {"render.Setter.prototype.setFloat.call(pass, 'f', 1)", {"pass.setFloat('f', 1)"}, ""}});
}

}  // namespace render_module_recording_test
}  // namespace
