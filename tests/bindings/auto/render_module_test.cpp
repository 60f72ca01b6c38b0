// The render-graph module on "render", in real V8, against the real native pipeline over the forward layout
// graph of the test writer: registration and prototype chains, what each builder member records in the
// render graph (shorter forms and their defaults, count messages), builder results (a new owned object per
// call), pair lists with failing elements, the factory's life cycle and the detached wrappers it leaves,
// builders kept past their frame, the class check, and the conformance table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <boost/container/pmr/global_resource.hpp>

#include "support/ReportLines.h"
#include "base/ErrorTally.h"
#include "LayoutGraphWriter.h"
#include "RecordingDevice.h"
#include "ScriptRig.h"
#include "bindings/kit/Kit.h"
#include "bindings/manual/jsb_module_register.h"
#include "renderer/pipeline/custom/NativeBuilders.h"
#include "renderer/pipeline/custom/NativePipeline.h"
#include "renderer/pipeline/custom/NativeRenderingModule.h"

namespace {

using namespace qn::render;  // NOLINT: the module under test
using Lines = std::vector<std::string>;

// Handed to the kit's toScript by give(). It carries the same module path that failure() and
// countLine() expect in reports.
constexpr qn::kit::Module kTestModule{"bindings/auto/jsb_render_auto"};

// Fixture holding one native pipeline over one layout graph. The module is initialised with the
// device, and scripts reach the pipeline and the module through globals of those names. What
// scripts declare with var stays global for the rest of a test, so later snippets can use it.
class RenderModuleTest : public qn::test::ScriptTest {
 protected:
  // The base fixture goes first because give() needs a running script engine. The device must be
  // initialised before Factory::init receives it, and the log is emptied last so that a test sees
  // only its own reports. If an assertion stops this method, the test body is skipped but TearDown
  // still runs.
  void SetUp() override {
    qn::test::ScriptTest::SetUp();
    device = std::make_unique<qn::test::RecordingDevice>();
    ASSERT_TRUE(device->initialize(qn::gfx::DeviceInfo{}));
    const std::string blob = qn::test::writeLayoutGraph(qn::test::makeForwardLayoutGraph());
    module = Factory::init(device.get(), std::vector<uint8_t>(blob.begin(), blob.end()));
    ASSERT_NE(module, nullptr);
    pipeline = std::make_unique<NativePipeline>(PmrAllocator(boost::container::pmr::get_default_resource()));
    // The cast chooses the conversion: give() deduces T from the pointer's type, so the object is
    // wrapped as a Pipeline and not as a NativePipeline.
    give("pipeline", static_cast<Pipeline*>(pipeline.get()));
    give("module", module);
    log.clear();
  }
  // The order matters. The globals are dropped and collected while the native objects still exist,
  // then the engine goes down, then the pipeline, the module and finally the device that the
  // module was initialised with. Freeing a native object earlier would leave script wrappers
  // pointing at freed memory during finalisation.
  void TearDown() override {
    run("globalThis.pipeline = undefined; globalThis.module = undefined;");
    collect();
    qn::test::ScriptTest::TearDown();
    pipeline.reset();
    // Null when SetUp stopped before the module existed, or when a test has already destroyed it
    // through the script.
    if (module != nullptr) Factory::destroy(module);
    device->destroy();
    device.reset();
  }
  void addRegistrations() override {
    engine->addRegisterCallback(register_all_quarn);
    engine->addRegisterCallback(register_all_quarn_manual);
    engine->addRegisterCallback(register_all_gfx);
    engine->addRegisterCallback(register_all_render);
  }
  template <typename T>
  void give(const char* name, T* object) {
    // The assertion below returns from its function on failure, which gtest allows only where the
    // return type is void. That is why give() returns nothing.
    se::Value v;
    ASSERT_TRUE(qn::kit::toScript<T*>(object, &v, nullptr, &kTestModule));
    se::ScriptEngine::getInstance()->getGlobalObject()->setProperty(name, v);
  }
  // The text of what code evaluates to; "<threw>" when it throws.
  std::string text(const std::string& code) {
    // The code travels as a global string instead of being pasted into the wrapper, so its quotes
    // need no escaping. The indirect eval runs it in global scope: a var made by one call is there
    // for the next, while the try block still catches what it throws.
    se::ScriptEngine::getInstance()->getGlobalObject()->setProperty("__code", se::Value(code));
    se::Value v;
    // String() makes every outcome comparable as text, so undefined reads "undefined" and null
    // reads "null". "<failed>" means that the wrapper itself did not run, unlike "<threw>", which
    // comes from the code under test.
    if (!tryRun("(function() { try { return String((0, eval)(__code)); } catch (e) { return '<threw>'; } })()", &v))
      return "<failed>";
    return v.isString() ? v.toString() : std::string("<not a string>");
  }
  // The captured lines with source lines masked; the capture is emptied.
  Lines lines() {
    // Because reading empties the capture, tests also call lines() and drop the result, to keep
    // earlier reports out of the next check.
    Lines out = qn::test::tableLines(log);
    log.clear();
    return out;
  }
  RenderGraph& graph() { return pipeline->renderGraph; }
  // The last vertex added, and one by name.
  uint32_t last() { return graph().vertexOrder.back(); }
  // Searches by ascending id and returns the first match. When several passes are called "default"
  // this is the oldest one; tests that want the newest use last(). A name that is not found gives
  // 0xFFFFFFFF, which must not be used as an index.
  uint32_t named(const std::string& name) {
    for (uint32_t v = 0; v < graph().numVertices(); ++v) {
      if (name == graph().names[v].c_str()) return v;
    }
    return 0xFFFFFFFF;
  }

  std::unique_ptr<qn::test::RecordingDevice> device;
  // Not a smart pointer, because it has to be released through Factory::destroy. A test that
  // destroys it must set this to null, or TearDown would destroy it a second time.
  RenderingModule* module{nullptr};
  std::unique_ptr<NativePipeline> pipeline;
};

// The three lines a failed argument conversion leaves, in order: the place, the general message
// and the wrapper's own line. The # stands where the source line number was masked, so edits to
// the bindings do not disturb the tests.
Lines failure(const std::string& binding) {
  return {"jsb: ERROR: File bindings/auto/jsb_render_auto: Line: #, Function: " + binding,
          "Error processing arguments", "E/ [ERROR] Failed to invoke " + binding};
}
// For example, countLine("2", "3") ends in "wrong number of arguments: 2, was expecting 3". Calls
// with several accepted counts report no expected number, so tests spell those lines out.
std::string countLine(const std::string& got, const std::string& expected) {
  return "[SE_ERROR]  (bindings/auto/jsb_render_auto, #): wrong number of arguments: " + got +
         ", was expecting " + expected;
}

// Checks the direct parent of each class as well as the order in which the classes appear on the
// render object.
TEST_F(RenderModuleTest, RegistersTheTwentyClassesWithTheirParents) {
  // The rows must stay in registration order: their names are joined and compared with
  // Object.keys, which lists such keys in the order they were added.
  const char* classes[][2] = {
      {"PipelineRuntime", "Object"},
      {"PipelineCapabilities", "Object"},
      {"RenderNode", "Object"},
      {"Setter", "RenderNode"},
      {"SceneBuilder", "Setter"},
      {"RenderQueueBuilder", "Setter"},
      {"BasicRenderPassBuilder", "Setter"},
      {"BasicMultisampleRenderPassBuilder", "BasicRenderPassBuilder"},
      {"BasicPipeline", "PipelineRuntime"},
      {"RenderSubpassBuilder", "Setter"},
      {"MultisampleRenderSubpassBuilder", "RenderSubpassBuilder"},
      {"ComputeQueueBuilder", "Setter"},
      {"ComputeSubpassBuilder", "Setter"},
      {"RenderPassBuilder", "BasicRenderPassBuilder"},
      {"MultisampleRenderPassBuilder", "BasicMultisampleRenderPassBuilder"},
      {"ComputePassBuilder", "Setter"},
      {"Pipeline", "BasicPipeline"},
      {"PipelineBuilder", "Object"},
      {"RenderingModule", "Object"},
      {"Factory", "Object"},
  };
  std::string order;
  for (const auto& c : classes) {
    SCOPED_TRACE(c[0]);
    order += std::string(c[0]) + ",";
    // Object is a global of the language, while the other parents are members of render and need
    // the prefix.
    const std::string parent = c[1] == std::string("Object") ? "Object" : std::string("render.") + c[1];
    // Comparing the prototype's own prototype pins the immediate parent. An instanceof test would
    // also accept a more distant ancestor, such as RenderNode for SceneBuilder.
    EXPECT_EQ(text("Object.getPrototypeOf(render." + std::string(c[0]) + ".prototype) === " + parent + ".prototype"),
              "true");
  }
  EXPECT_EQ(text("Object.keys(render).join(',') + ','"), order);
}

TEST_F(RenderModuleTest, BuilderResultsAreNewObjectsOfTheDeclaredClass) {
  run("var pass = pipeline.addRenderPass(640, 480, 'default');"
      "var q1 = pass.addQueue(); var q2 = pass.addQueue(0, 'default');");
  struct Case {
    const char* code;
    const char* want;
  };
  // The cases run in order and share globals: ms is made by one row and read by the next. They
  // also add the three subpasses counted after the loop, so removing a row changes that count.
  const Case cases[] = {
      {"pass instanceof render.RenderPassBuilder && pass instanceof render.Setter", "true"},
      {"q1 instanceof render.RenderQueueBuilder && q1 !== q2", "true"},
      {"Object.getPrototypeOf(pass.addRenderSubpass('')) === render.RenderSubpassBuilder.prototype", "true"},
      {"pass.addMultisampleRenderSubpass(4, 0, 'ms') instanceof render.MultisampleRenderSubpassBuilder", "true"},
      {"pass.addComputeSubpass() instanceof render.ComputeSubpassBuilder", "true"},
      {"pipeline.addComputePass('compute') instanceof render.ComputePassBuilder", "true"},
      {"pipeline.addComputePass('c2').addQueue() instanceof render.ComputeQueueBuilder", "true"},
      {"var ms = pipeline.addMultisampleRenderPass(64, 64, 4, 0, 'default');"
       "ms instanceof render.MultisampleRenderPassBuilder && typeof ms.resolveRenderTarget", "function"},
      {"ms.addRenderSubpass", "undefined"},
      {"render.BasicPipeline.prototype.addRenderPass.call(pipeline, 32, 32) instanceof render.BasicRenderPassBuilder",
       "true"},
      // A failed call reports and leaves the result undefined.
      {"pipeline.addRenderPass(32, 32)", "undefined"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.code), c.want) << c.code;
  // Each addQueue added its own queue under the pass.
  const uint32_t pass = named("default");
  EXPECT_EQ(graph().objects[pass].children.size(), 5U);  // two queues, three subpasses
  // The two-argument call is refused because Pipeline's own addRenderPass wants three arguments.
  // The same count went through when BasicPipeline's version was called on the same object, and
  // that call left no line.
  EXPECT_EQ(lines(), (Lines{countLine("2", "3"), "E/ [ERROR] Failed to invoke js_qn_render_Pipeline_addRenderPass"}));
}

// Each case leaves out trailing arguments and then reads what was recorded in the graph, so a
// changed default in the bindings shows up here.
TEST_F(RenderModuleTest, ShorterFormsPassTheirDefaults) {
  run("var pass = pipeline.addRenderPass(640, 480, 'default'); var sub = pass.addRenderSubpass('');"
      "var cp = pipeline.addComputePass('compute');");
  struct Case {
    const char* code;
    std::function<void()> check;
  };
  // The checks run straight after their code, one after another on the same graph. They find views
  // by resource name, so what earlier cases recorded does not disturb them, and at() throws if
  // nothing was recorded under that name.
  const Case cases[] = {
      {"pass.addRenderTarget('color')",
       [&] {
         const auto& v = get<GraphicsPass>(named("default"), graph()).attachmentViews.at(PmrString("color"));
         EXPECT_EQ(v.loadOp, qn::gfx::LoadOp::CLEAR);
         EXPECT_EQ(v.storeOp, qn::gfx::StoreOp::STORE);
         EXPECT_EQ(v.clearColor.w, 0.F);
       }},
      {"pass.addDepthStencil('depth', 0)",
       [&] {
         const auto& v = get<GraphicsPass>(named("default"), graph()).attachmentViews.at(PmrString("depth"));
         // The 0 in the call arrives as LOAD. The clear flags and the clear value checked below
         // were not given, so those are the defaults.
         EXPECT_EQ(v.loadOp, qn::gfx::LoadOp::LOAD);
         EXPECT_EQ(v.clearFlags, 6U);
         EXPECT_EQ(v.clearColor.x, 1.F);
       }},
      {"sub.addRenderTarget(42, 0)",
       [&] {
         const auto& s = get<GraphicsSubpass>(named(""), graph());
         // The resource name was given as the number 42 and is recorded under its text "42".
         const auto& v = s.attachmentViews.at(PmrString("42"));
         EXPECT_EQ(v.slotName, "");
         EXPECT_EQ(v.accessType, 0U);
         EXPECT_EQ(v.loadOp, qn::gfx::LoadOp::CLEAR);
       }},
      {"sub.addDepthStencil('ds', 2)",
       [&] {
         const auto& v = get<GraphicsSubpass>(named(""), graph()).attachmentViews.at(PmrString("ds"));
         EXPECT_EQ(v.clearFlags, 6U);
         EXPECT_EQ(v.secondSlotName, "");
       }},
      {"sub.addTexture('t', 'slot', undefined, 2)",
       [&] {
         // An undefined in the middle does not shorten the call: the fourth argument still arrives
         // as plane 2. The name maps to a list of views, and the newest is at its end.
         const auto& v = get<GraphicsSubpass>(named(""), graph()).computeViews.at(PmrString("t"));
         EXPECT_EQ(v.back().plane, 2U);
       }},
      {"pass.addMaterialTexture('m')",
       [&] {
         // The default depends on the kind of pass: 17 here, but 32 for the same call on the
         // compute pass in the next case.
         EXPECT_EQ(get<GraphicsPass>(named("default"), graph()).materialTextures.at(PmrString("m")), 17U);
       }},
      {"cp.addMaterialTexture('m')",
       [&] { EXPECT_EQ(get<ComputePass>(named("compute"), graph()).materialTextures.at(PmrString("m")), 32U); }},
      {"cp.addQueue().addDispatch(8, 8, 1)",
       [&] {
         // The queue and the dispatch are made in one chain, so the last vertex is the dispatch
         // and not its queue.
         const Dispatch& d = get<Dispatch>(last(), graph());
         EXPECT_EQ(d.material, nullptr);
         EXPECT_EQ(d.passID, 0U);
         EXPECT_EQ(d.threadGroupCountY, 8U);
       }},
      {"pass.showStatistics = 3", [&] { EXPECT_TRUE(get<GraphicsPass>(named("default"), graph()).showStatistics); }},
      {"pass.showStatistics = undefined",
       [&] { EXPECT_FALSE(get<GraphicsPass>(named("default"), graph()).showStatistics); }},
  };
  // The two showStatistics rows need their order. The first turns the flag on with 3, so the
  // second proves that undefined really writes false and does not merely leave a starting value
  // alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    run(c.code);
    c.check();
  }
  EXPECT_EQ(lines(), Lines{});
}

// A call with a wrong count or an argument that cannot be converted must return undefined, leave
// its report and add no vertex.
TEST_F(RenderModuleTest, CountsAndConversionFailuresAreReported) {
  run("var pass = pipeline.addRenderPass(640, 480, 'default'); var sub = pass.addRenderSubpass('');");
  const uint32_t before = graph().numVertices();
  struct Case {
    const char* code;
    const char* want;
    Lines log;
  };
  // addDepthStencil accepts several counts, so the report for ten arguments names only the count
  // received, with no expected number after it.
  const Lines outOfFamily10 = {"[SE_ERROR]  (bindings/auto/jsb_render_auto, #): wrong number of arguments: 10"};
  Lines objectName = failure("js_qn_render_RenderSubpassBuilder_addRenderTarget__SWIG_1");
  objectName.pop_back();  // the failed form's own name is not the one the wrapper names (and the count was
                          // right: no count line follows)
  const Case cases[] = {
      {"sub.addDepthStencil(1,2,3,4,5,6,7,8,9,10)", "undefined", outOfFamily10},
      {"sub.addRenderTarget({}, 0)", "undefined", objectName},
      {"pass.addMultisampleRenderSubpass(4, 0)", "undefined", {countLine("2", "3")}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(c.code), c.want) << c.code;
    const Lines got = lines();
    // Only the presence of each expected line is tested. Further lines may stand around them, so
    // this does not pin the whole report.
    for (const auto& l : c.log) EXPECT_NE(std::find(got.begin(), got.end(), l), got.end()) << c.code << ": " << l;
  }
  EXPECT_EQ(graph().numVertices(), before);
}

TEST_F(RenderModuleTest, PairListsConvertElementByElement) {
  // The list holds one good pair and one element that is no object. The bad element keeps its
  // place as a pair with start values, so the pass still receives two pairs and the report names
  // index 1.
  run("pipeline.addResolvePass([{source: 'msaa', target: 'color'}, 5]);");
  const ResolvePass& resolve = get<ResolvePass>(last(), graph());
  ASSERT_EQ(resolve.resolvePairs.size(), 2U);
  EXPECT_EQ(resolve.resolvePairs[0].source, "msaa");
  // The script gave no mode, so this is the start value of an absent member.
  EXPECT_EQ(resolve.resolvePairs[0].mode, 1U);
  EXPECT_EQ(resolve.resolvePairs[1].target, "");
  const Lines got = lines();
  ASSERT_FALSE(got.empty());
  EXPECT_NE(got.back().find("convert error at 1"), std::string::npos);

  run("pipeline.addCopyPass([{source: 'a', target: 'b'}]);");
  EXPECT_EQ(get<CopyPass>(last(), graph()).copyPairs.at(0).mipLevels, 0xFFFFFFFFU);
  // Null counts as an empty list: the pass is still added, with no pairs. A number in the same
  // place is refused below and adds no pass.
  run("pipeline.addResolvePass(null);");
  EXPECT_TRUE(get<ResolvePass>(last(), graph()).resolvePairs.empty());
  // Emptied so that the first line read after the next call belongs to that call.
  lines();
  const uint32_t before = graph().numVertices();
  EXPECT_EQ(text("pipeline.addMovePass(5)"), "undefined");
  EXPECT_EQ(graph().numVertices(), before);
  const Lines refused = lines();
  ASSERT_FALSE(refused.empty());
  // The list conversion reports before the wrapper adds its own lines, so this message has to be
  // the first.
  EXPECT_EQ(refused.front(), "E/ [warn] failed to convert to qnstd::vector");
}

// Every pair kind through its pass: the start values of absent members, members given, an element whose
// name is not text (or that is not an object) failing alone with its index reported while the rest of the
// list arrives in order.
TEST_F(RenderModuleTest, PairListsOfEveryKindKeepTheirOrderAndStartValues) {
  // Writes source>target:mipLevels,numSlices,sourceMostDetailedMip,targetFirstSlice. The first
  // pair of the first case becomes "a>b:2,3,1,4". A count the script left out shows as 4294967295,
  // the start value 0xFFFFFFFF.
  auto copyText = [](const CopyPair& p) {
    return std::string(p.source.c_str()) + ">" + p.target.c_str() + ":" + std::to_string(p.mipLevels) + "," +
           std::to_string(p.numSlices) + "," + std::to_string(p.sourceMostDetailedMip) + "," +
           std::to_string(p.targetFirstSlice);
  };
  auto moveText = [](const MovePair& p) {
    return std::string(p.source.c_str()) + ">" + p.target.c_str() + ":" + std::to_string(p.mipLevels) + "," +
           std::to_string(p.numSlices) + "," + std::to_string(p.targetPlaneSlice);
  };
  auto resolveText = [](const ResolvePair& p) {
    return std::string(p.source.c_str()) + ">" + p.target.c_str() + ":" + std::to_string(p.resolveFlags) + "," +
           std::to_string(p.mode) + "," + std::to_string(p.mode1);
  };
  // The source of an upload is a block of bytes, so its size is shown in place of a name: a
  // Uint8Array(16) sent to buf starts "16B>buf:".
  auto uploadText = [](const UploadPair& p) {
    return std::to_string(p.source.size()) + "B>" + p.target.c_str() + ":" + std::to_string(p.mipLevels) + "," +
           std::to_string(p.targetMostDetailedMip);
  };
  // Takes any pair type together with its text function. The separator is chosen before the text
  // is appended, so the first pair gets none, two pairs read "x | y", and an empty list gives an
  // empty string.
  auto joined = [&](const auto& pairs, const auto& textOf) {
    std::string out;
    for (const auto& p : pairs) out += (out.empty() ? "" : " | ") + textOf(p);
    return out;
  };
  struct Case {
    const char* code;
    // A function and not a ready string, because last() names the right pass only after the case's
    // code has run.
    std::function<std::string()> pairs;  // the last pass's pairs, as text
    const char* want;
    const char* logged;  // a piece of the report; empty when nothing is reported
  };
  // What a failing element keeps depends on the kind. The resolve pair with source 'ms' and target
  // [] arrives with neither name, while the upload pair with target {} still has its 4 bytes. A
  // move pair whose target is null keeps its source.
  const Case cases[] = {
      {"pipeline.addCopyPass([{source: 'a', target: 'b', mipLevels: 2, numSlices: 3, sourceMostDetailedMip: 1,"
       " targetFirstSlice: 4}, {source: {}, target: 'x'}, {source: 'c', target: 'd'}])",
       [&] { return joined(get<CopyPass>(last(), graph()).copyPairs, copyText); },
       "a>b:2,3,1,4 | >:4294967295,4294967295,0,0 | c>d:4294967295,4294967295,0,0", "convert error at 1"},
      {"pipeline.addMovePass([{source: 's', target: 't', numSlices: 2, targetPlaneSlice: 1}, {source: 's',"
       " target: null}, 'text'])",
       [&] { return joined(get<MovePass>(last(), graph()).movePairs, moveText); },
       "s>t:4294967295,2,1 | s>:4294967295,4294967295,0 | >:4294967295,4294967295,0", "convert error at 2"},
      {"pipeline.addResolvePass([{source: 'ms', target: 'rt', resolveFlags: 3, mode: 2, mode1: 4},"
       " {source: 'ms', target: []}])",
       [&] { return joined(get<ResolvePass>(last(), graph()).resolvePairs, resolveText); },
       "ms>rt:3,2,4 | >:0,1,1", "convert error at 1"},
      {"pipeline.addUploadPass([{source: new Uint8Array(16), target: 'buf', targetMostDetailedMip: 2},"
       " {source: new Uint8Array(4), target: {}}, {target: 'other'}])",
       [&] { return joined(get<CopyPass>(last(), graph()).uploadPairs, uploadText); },
       "16B>buf:4294967295,2 | 4B>:4294967295,0 | 0B>other:4294967295,0", "convert error at 1"},
      {"pipeline.addCopyPass([])", [&] { return joined(get<CopyPass>(last(), graph()).copyPairs, copyText); }, "", ""},
      // Names given as numbers are read as their text, as every other name of the module is.
      {"pipeline.addCopyPass([{source: 7, target: 'b'}, {source: 'a', target: 2.5}])",
       [&] { return joined(get<CopyPass>(last(), graph()).copyPairs, copyText); },
       "7>b:4294967295,4294967295,0,0 | a>2.5:4294967295,4294967295,0,0", ""},
      {"pipeline.addUploadPass([{source: new Uint8Array(8), target: 3}])",
       [&] { return joined(get<CopyPass>(last(), graph()).uploadPairs, uploadText); }, "8B>3:4294967295,0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    lines();
    const uint32_t before = graph().numVertices();
    run(c.code);
    // Fatal on purpose: without a new pass, last() would point at an older vertex and the pairs
    // read below would be the wrong ones.
    ASSERT_EQ(graph().numVertices(), before + 1);  // one pass for the list, failing elements and all
    EXPECT_EQ(c.pairs(), c.want);
    const Lines got = lines();
    // An empty text demands that nothing at all was reported. Otherwise one line containing the
    // given piece is enough.
    if (c.logged[0] == '\0') {
      EXPECT_EQ(got, Lines{});
    } else {
      EXPECT_TRUE(std::any_of(got.begin(), got.end(),
                              [&](const std::string& l) { return l.find(c.logged) != std::string::npos; }));
    }
  }
}

// The script still holds both builders when beginSetup discards the graph they wrote into, so
// their calls must notice this and leave the new frame alone.
TEST_F(RenderModuleTest, BuildersOfAnEndedFrameDoNothing) {
  run("var pass = pipeline.addRenderPass(640, 480, 'default'); var queue = pass.addQueue();"
      "pipeline.beginSetup();");
  log.clear();
  // The value of the whole snippet is that of its last expression, so "null" is the result of
  // addQueue. The addRenderTarget before it shows only in the report.
  EXPECT_EQ(text("pass.addRenderTarget('color'); pass.addQueue()"), "null");
  EXPECT_EQ(text("queue.addCustomCommand('x'); queue.name"), "");
  // Zero proves two things: beginSetup emptied the graph, and neither old builder added to it.
  EXPECT_EQ(graph().numVertices(), 0U);
  const Lines got = lines();
  EXPECT_NE(std::find(got.begin(), got.end(),
                      "render graph builder: addRenderTarget used after its frame ended; nothing done"),
            got.end());
}

// Frame descriptions no frame can draw are refused where the script makes them, each with one line naming
// the pass and what is wrong, counted as one engine error: the refused part is not added (a pass or queue
// comes back null), and a frame whose set-up never ended is refused when it is rendered.
TEST_F(RenderModuleTest, WrongFrameDescriptionsAreRefusedWhereTheScriptMakesThem) {
  // Counts the raster passes alone, so queues and other vertices do not matter to the cases that
  // use it.
  auto rasterPasses = [&] {
    uint32_t n = 0;
    for (uint32_t v : graph().vertexOrder) n += holds<GraphicsPass>(v, graph()) ? 1 : 0;
    return n;
  };
  struct Case {
    const char* what;
    const char* code;  // starts a set-up of its own when it is about set-ups
    const char* value;
    const char* line;
    std::function<bool()> check;  // what the graph holds afterwards
  };
  // In the cycle cases the first pass draws a and reads b, and the second is to draw b and read a,
  // so each would have to come before the other. Whichever call closes the circle is refused,
  // while both passes stay. The bad sizes leave no vertex, but the unknown phase leaves one,
  // because its pass was valid and only the queue was refused.
  const Case cases[] = {
      {"unknown layout name", "pipeline.addRenderPass(64, 48, 'nosuch')", "null",
       "render graph: addRenderPass \"nosuch\" refused: the layout graph has no pass of that name",
       [&] { return graph().numVertices() == 0; }},
      {"read/write cycle",
       "var first = pipeline.addRenderPass(64, 48, 'default'); first.addRenderTarget('a');"
       "first.addTexture('b', 'qn_shadowMap'); var second = pipeline.addRenderPass(64, 48, 'default');"
       "second.addRenderTarget('b'); second.addTexture('a', 'qn_shadowMap')",
       "undefined",
       "render graph: addTexture \"a\" in pass \"default\" refused: the earlier pass \"default\" draws into it and "
       "reads \"b\", which this pass draws into: a read/write cycle",
       [&] { return rasterPasses() == 2 && get<GraphicsPass>(last(), graph()).computeViews.empty(); }},
      {"the other way round",
       "var first = pipeline.addRenderPass(64, 48, 'default'); first.addRenderTarget('a');"
       "first.addTexture('b', 'qn_shadowMap'); var second = pipeline.addRenderPass(64, 48, 'default');"
       "second.addTexture('a', 'qn_shadowMap'); second.addDepthStencil('b')",
       "undefined",
       "render graph: addDepthStencil \"b\" in pass \"default\" refused: the earlier pass \"default\" reads it and "
       "draws into \"a\", which this pass reads: a read/write cycle",
       [&] { return rasterPasses() == 2 && get<GraphicsPass>(last(), graph()).attachmentViews.empty(); }},
      {"size 0x0", "pipeline.addRenderPass(0, 0, 'default')", "null",
       "render graph: addRenderPass \"default\" refused: width 0 and height 0 are no target size (1 to 16384 a side)",
       [&] { return graph().numVertices() == 0; }},
      {"size NaN x -1", "pipeline.addMultisampleRenderPass(NaN, -1, 4, 0, 'default')", "null",
       "render graph: addMultisampleRenderPass \"default\" refused: width NaN and height -1 are no target size (1 "
       "to 16384 a side)",
       [&] { return graph().numVertices() == 0; }},
      {"size 1e9 x 1e9", "pipeline.addRenderPass(1e9, 1e9, 'default')", "null",
       "render graph: addRenderPass \"default\" refused: width 1000000000 and height 1000000000 are no target size "
       "(1 to 16384 a side)",
       [&] { return graph().numVertices() == 0; }},
      {"unknown phase", "pipeline.addRenderPass(64, 48, 'default').addQueue(0, 'nosuch')", "null",
       "render graph: addQueue \"nosuch\" in pass \"default\" refused: the pass's layout has no phase of that name",
       [&] { return graph().numVertices() == 1; }},
      {"beginSetup without endSetup",
       "pipeline.endSetup(); pipeline.beginSetup(); pipeline.addRenderPass(64, 48, 'default'); pipeline.render([])",
       "undefined", "render-graph frame refused: beginSetup was not followed by endSetup (passes \"default\")",
       [&] { return !pipeline->lastFrameSucceeded; }},
      {"beginSetup twice",
       "pipeline.endSetup(); pipeline.beginSetup(); pipeline.addRenderPass(64, 48, 'default'); pipeline.beginSetup()",
       "undefined",
       "render graph: beginSetup refused: the set-up begun before (passes \"default\") has not ended with endSetup",
       [&] { return rasterPasses() == 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Closes the set-up left open by the case before and starts with an empty graph. Without the
    // endSetup, this beginSetup would itself be refused, as the last case shows. Cases about
    // set-ups call endSetup first for the same reason.
    run("pipeline.endSetup(); pipeline.beginSetup();");
    lines();
    const uint64_t engineErrors = qn::errorCount(qn::ErrorKind::Engine);
    EXPECT_EQ(text(c.code), c.value);
    const Lines got = lines();
    EXPECT_EQ(std::count(got.begin(), got.end(), c.line), 1) << ::testing::PrintToString(got);
    // Compared with the count taken just before the call, so errors from earlier cases do not
    // matter. Exactly one more is allowed: a refusal counted twice would fail here.
    EXPECT_EQ(qn::errorCount(qn::ErrorKind::Engine), engineErrors + 1);
    // For the repeated beginSetup this shows that the refused call did not clear the graph: the
    // pass made before it is still there.
    EXPECT_TRUE(c.check());
  }
  // A right description after them all goes through without a line.
  run("pipeline.endSetup(); pipeline.beginSetup();");
  EXPECT_EQ(text("pipeline.addRenderPass(64, 48, 'default').addQueue(0, 'default') !== null"), "true");
  run("pipeline.endSetup();");
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(RenderModuleTest, FactoryDestroyDetachesTheModulesWrapper) {
  // 4294967295 is the id returned for a name the layout graph lacks, so this line and the next
  // tell a found pass from a missing one.
  EXPECT_EQ(text("module.getPassID('default') !== 4294967295"), "true");
  EXPECT_EQ(text("module.getPassID('no-such-pass')"), "4294967295");
  EXPECT_EQ(text("render.Factory.destroy(undefined)"), "undefined");
  // The constructor takes no notice of extra arguments.
  EXPECT_EQ(text("new render.Factory(1, 2, 3) instanceof render.Factory"), "true");
  pipeline->programLibrary = nullptr;  // the library goes with the module
  run("render.Factory.destroy(module);");
  // The script has already destroyed the module, so TearDown must not do it again.
  module = nullptr;
  // The script's wrapper outlives the native module. Once detached, a call on it gives undefined
  // and does not reach the freed object.
  EXPECT_EQ(text("module.getPassID('default')"), "undefined");
  EXPECT_EQ(text("render.Factory.createPipeline()"), "null");
}

TEST_F(RenderModuleTest, ObjectArgumentsOfAnotherClassAreRefused) {
  run("var queue = pipeline.addRenderPass(640, 480, 'default').addQueue();");
  const uint32_t before = graph().numVertices();
  lines();
  // Both arguments are genuine wrappers of classes in this module, each with a native object
  // behind it. Only a check of the class can refuse them; a test for "is it an object" would let
  // them through.
  for (const char* code : {"queue.addFullscreenQuad(new render.PipelineCapabilities(), 0)",
                           "queue.addSceneOfCamera(new render.Factory(), {})"}) {
    EXPECT_EQ(text(code), "undefined") << code;
    const Lines got = lines();
    EXPECT_NE(std::find(got.begin(), got.end(), "Error processing arguments"), got.end()) << code;
  }
  EXPECT_EQ(graph().numVertices(), before);
}

TEST_F(RenderModuleTest, RuntimeMembersReachThePipeline) {
  struct Case {
    const char* code;
    const char* want;
  };
  // The rows share state and run in order. QN_X is set to 3.9 and stored as 3, and later rows read
  // that 3 through macros. Writing 9 into the returned object leaves it at 3. The subpass
  // capability is read back as a signed 32-bit number, so 4294967295 comes out as -1. Adding a
  // resource again under the same name gives the same result, with or without the trailing 0.
  const Case cases[] = {
      {"pipeline.geometryRenderer", "undefined"},
      {"pipeline.setMacroInt('QN_X', 3.9); pipeline.getMacroInt('QN_X')", "3"},
      {"pipeline.setMacroBool('QN_B', 2); pipeline.getMacroBool('QN_B')", "true"},
      {"pipeline.setMacroBool('QN_B', 0); pipeline.getMacroBool('QN_B')", "false"},
      {"pipeline.setMacroString(5, 'five'); pipeline.getMacroString(5)", "five"},
      {"pipeline.macros.QN_X", "3"},
      // A new plain object per read; writing to it changes nothing in the pipeline.
      {"var m = pipeline.macros; m.QN_X = 9; pipeline.macros !== m && pipeline.getMacroInt('QN_X')", "3"},
      {"new render.PipelineCapabilities(5).subpass", "0"},
      {"new render.PipelineCapabilities().subpass", "0"},
      {"var caps = new render.PipelineCapabilities(); caps.subpass = 4294967295; caps.subpass", "-1"},
      {"caps.subpass = 6; caps.subpass", "6"},
      {"pipeline.capabilities.subpass", "0"},
      {"pipeline.capabilities !== pipeline.capabilities", "true"},
      {"pipeline.addRenderTarget('rt', 44, 16, 16) === pipeline.addRenderTarget('rt', 44, 16, 16, 0)", "true"},
      {"pipeline.containsResource('rt')", "true"},
      {"pipeline.addStorageBuffer('sb', 0, 64) === pipeline.addStorageBuffer('sb', 0, 64, 0)", "true"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.code), c.want) << c.code;
  // The script used the number 5 as the macro's name, and the native side finds it under the text
  // "5".
  EXPECT_EQ(pipeline->getMacroString("5"), "five");
  EXPECT_EQ(text("pipeline.render([])"), "undefined");  // an empty camera list reaches the pipeline
  lines();
  EXPECT_EQ(text("pipeline.render()"), "undefined");
  EXPECT_EQ(lines(), (Lines{countLine("0", "1"), "E/ [ERROR] Failed to invoke js_qn_render_PipelineRuntime_render"}));
}

// A builder belongs to its script wrapper, whereas the vertex it made belongs to the graph.
// Collecting the first must leave the second in place.
TEST_F(RenderModuleTest, BuildersAreOwnedByTheirWrappers) {
  run("var pass = pipeline.addRenderPass(64, 64, 'default'); var queue = pass.addQueue();");
  se::Value queue = run("queue");
  // Kept only as a key for the lookup in the map. After the collection it points to freed memory
  // and must not be dereferenced.
  void* native = queue.toObject()->getPrivateData();
  ASSERT_NE(native, nullptr);
  EXPECT_TRUE(se::NativePtrToObjectMap::contains(native));
  // This handle and the script's global both keep the wrapper alive, so both have to go before
  // collect() can finalise it.
  queue.setUndefined();
  run("queue = undefined;");
  collect();
  // The wrapper was finalised (its holder deleted the builder); the queue vertex stays in the graph.
  EXPECT_FALSE(se::NativePtrToObjectMap::contains(native));
  EXPECT_EQ(get<RenderQueue>(last(), graph()).phaseID != 0xFFFFFFFFU, true);
}

TEST_F(RenderModuleTest, SettersWriteTheNodesValues) {
  run("var queue = pipeline.addRenderPass(64, 64, 'default').addQueue();");
  const uint32_t q = last();
  // Finds the constant's id by name, then reads the bytes stored for the queue under that id as
  // floats: 16 bytes give four values. A constant that was not written gives an empty list, which
  // differs from one written as zeros.
  auto floats = [&](const char* name) {
    const uint32_t id = lookupLayoutId(pipeline->layoutGraphData()->constantIndex, name);
    std::vector<float> out;
    auto it = graph().data[q].constants.find(id);
    if (it == graph().data[q].constants.end()) return out;
    out.resize(it->second.size() / sizeof(float));
    std::memcpy(out.data(), it->second.data(), out.size() * sizeof(float));
    return out;
  };
  struct Case {
    const char* code;
    const char* name;
    std::vector<float> want;
  };
  const Case cases[] = {
      {"queue.setVec4('qn_cameraPos', {x: 1, y: 2, z: 3, w: 4})", "qn_cameraPos", {1, 2, 3, 4}},
      // A float colour, not an 8-bit one.
      {"queue.setColor('qn_mainLitColor', {x: 1, y: 0, z: 0, w: 1})", "qn_mainLitColor", {1, 0, 0, 1}},
      // The value goes through the number reading of a string.
      {"queue.setFloat('qn_ambientSky', '2.5')", "qn_ambientSky", {2.5F}},
      // The bytes of a buffer or a typed array's buffer (they used to arrive as no buffer at all).
      {"queue.setArrayBuffer('qn_mainLitDir', new Float32Array([0, -1, 0, 0.5]))", "qn_mainLitDir", {0, -1, 0, 0.5F}},
      {"queue.setArrayBuffer('qn_mainLitColor', new Float32Array([0.25, 0.5, 0.75, 1]).buffer)", "qn_mainLitColor",
       {0.25F, 0.5F, 0.75F, 1}},
  };
  // Each value is checked straight after its call, since qn_mainLitColor is written by two cases
  // and the later one replaces the earlier.
  for (const auto& c : cases) {
    run(c.code);
    EXPECT_EQ(floats(c.name), c.want) << c.code;
  }
  lines();
  // An object is not a name: nothing is written.
  run("queue.setVec4({}, {x: 9, y: 9, z: 9, w: 9});");
  // Still the values from the first case. Had the refused call written anything, nines would stand
  // here.
  EXPECT_EQ(floats("qn_cameraPos"), (std::vector<float>{1, 2, 3, 4}));
  const Lines got = lines();
  EXPECT_NE(std::find(got.begin(), got.end(), "Error processing arguments"), got.end());
}

// Every binding of the module's classes against the reviewed table; a missing or extra binding shows here.
TEST_F(RenderModuleTest, BuiltinPassesReachThePipeline) {
  // GPU culling in each of its three forms, numbered per setup; the copy and compute passes follow each call.
  struct Case {
    const char* code;
    const char* initName;  // the resource the call registers last
    size_t passes;         // top-level vertices afterwards
  };
  // Each call adds two vertices, so the totals run 2, 4, 6 and the numbers 0, 1, 2. The last case
  // begins a new set-up, which empties the graph and starts the numbering again, giving 2 vertices
  // and number 0.
  const Case cases[] = {
      {"pipeline.addBuiltinGpuCullingPass(null)", "_GpuInit0", 2},
      {"pipeline.addBuiltinGpuCullingPass(null, 'hzb')", "_GpuInit1", 4},
      {"pipeline.addBuiltinGpuCullingPass(null, 'hzb', null)", "_GpuInit2", 6},
      {"pipeline.beginSetup(); pipeline.addBuiltinGpuCullingPass(undefined, '', undefined)", "_GpuInit0", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    run(c.code);
    EXPECT_TRUE(pipeline->containsResource(c.initName));
    // Fatal because the next line indexes with passes - 2, which must lie inside the list.
    ASSERT_EQ(graph().vertexOrder.size(), c.passes);
    EXPECT_EQ(graph().names[graph().vertexOrder[c.passes - 2]], "CopyInitialIndirectBuffer");
    EXPECT_EQ(graph().names[last()], "Scene");
    EXPECT_EQ(lines(), Lines{});
  }
  // Had the numbering carried on across beginSetup, the fourth call would have registered this
  // name.
  EXPECT_FALSE(pipeline->containsResource("_GpuInit3"));

  // The hierarchical-depth pass adds nothing; the probe pass refuses a missing camera; update without a
  // camera does nothing.
  const uint32_t vertices = graph().numVertices();
  const uint32_t resources = pipeline->resourceGraph.numVertices();
  run("pipeline.addBuiltinHzbGenerationPass('depth', 'hzb'); pipeline.update(null);");
  EXPECT_EQ(lines(), Lines{});
  run("pipeline.addBuiltinReflectionProbePass(null);");
  const Lines refused = lines();
  ASSERT_FALSE(refused.empty());
  EXPECT_NE(refused.back().find("addBuiltinReflectionProbePass: no camera given"), std::string::npos);
  EXPECT_EQ(graph().numVertices(), vertices);
  EXPECT_EQ(pipeline->resourceGraph.numVertices(), resources);

  // Counts outside the families are reported and add nothing.
  const auto reportsCount = [](const Lines& got, const std::string& count) {
    return std::any_of(got.begin(), got.end(), [&](const std::string& l) {
      return l.find("wrong number of arguments: " + count) != std::string::npos;
    });
  };
  EXPECT_EQ(text("pipeline.addBuiltinGpuCullingPass()"), "undefined");
  EXPECT_TRUE(reportsCount(lines(), "0"));
  EXPECT_EQ(text("pipeline.addBuiltinGpuCullingPass(null, '', null, 4)"), "undefined");
  EXPECT_TRUE(reportsCount(lines(), "4"));
  EXPECT_EQ(text("pipeline.addBuiltinHzbGenerationPass('depth')"), "undefined");
  EXPECT_TRUE(reportsCount(lines(), "1"));
  EXPECT_EQ(graph().numVertices(), vertices);
  // The current set-up holds one accepted call, which took number 0. The calls refused for their
  // counts did not move it on.
  EXPECT_EQ(pipeline->latestGpuCullingPass(), 0U) << "a refused call takes no number";
}

TEST_F(RenderModuleTest, InstalledBindingsMatchTheConformanceTable) {
  // Read from the source tree, so a changed table takes effect without a rebuild.
  std::ifstream in(QUARN_SOURCE_DIR "/tests/bindings/auto/jsb_render_auto.bindings");
  ASSERT_TRUE(in.good());
  Lines table;
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines and lines starting with # are notes for the reader and take no part in the
    // comparison.
    if (!line.empty() && line[0] != '#') table.push_back(line);
  }
  Lines installed;
  for (const auto& l : qn::kit::installedBindings()) {
    // The other registered modules install bindings into the same list, so only names containing
    // qn_render_ are kept.
    if (l.find("qn_render_") != std::string::npos) installed.push_back(l);
  }
  // Compared as sequences: a binding in another position fails just as a missing or extra one
  // does.
  EXPECT_EQ(installed, table);
  if (installed != table) {
    for (const auto& l : installed) std::cout << l << "\n";  // the table as installed, to review
  }
}

}  // namespace
