// The classic-pipeline module's records, uniform blocks and binding constants driven from script:
// registration on "nr", record defaults and round trips, the queue description's forms, the sort comparator
// made from a script function (its this, arguments, answers, detached views, inconsistent orders), the
// layout infos' maps and the skinning layout.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "PipelineModuleRig.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "renderer/pipeline/RenderQueue.h"
#include "renderer/pipeline/RenderStage.h"

namespace {

using namespace ::qn::test;

using qn::pipeline::RenderPass;
using qn::pipeline::RenderQueueCreateInfo;

// The list follows registration order, as getOwnPropertyNames returns string keys in the order
// they were created. InternalBindingDesc comes before InternalBindingInst, which inherits from it.
const char* const kRecordOrder =
    "SkinningJointCapacity,RenderObject,RenderTargetInfo,RenderPass,RenderPassDesc,RenderTextureDesc,FrameBufferDesc,"
    "InternalBindingDesc,InternalBindingInst,RenderQueueCreateInfo,RenderQueueDesc,UBOLocalBatched,UBOLocal,"
    "UBOWorldBound,UBOForwardLight,UBODeferredLight,UBOSkinningTexture,UBOSkinningAnimation,UBOSkinning,UBOMorph,"
    "UBOUILocal,UBOSH,UBOGlobal,UBOCamera,UBOShadow,UBOCSM,DescriptorSetLayoutInfos,SHADOWMAP,ENVIRONMENT,"
    "SPOTSHADOWMAP,DIFFUSEMAP,JOINTTEXTURE,REALTIMEJOINTTEXTURE,POSITIONMORPH,NORMALMORPH,TANGENTMORPH,"
    "LIGHTMAPTEXTURE,SPRITETEXTURE,REFLECTIONTEXTURE,REFLECTIONSTORAGE,REFLECTIONPROBECUBEMAP,"
    "REFLECTIONPROBEPLANARMAP,REFLECTIONPROBEDATAMAP,REFLECTIONPROBEBLENDCUBEMAP";

TEST_F(PipelineModuleTest, RegistersRecordsBlocksAndConstantsOnNrInOrder) {
  // Only entries marked __isJSB are kept, so plain properties on the namespace don't disturb the
  // comparison.
  const std::string names = str("Object.getOwnPropertyNames(nr).filter(function(n) { return nr[n].__isJSB; }).join(',')");
  // Only the leading part of the names is compared, so classes registered after the listed ones
  // don't fail the test.
  EXPECT_EQ(names.compare(0, std::string(kRecordOrder).size(), kRecordOrder), 0) << names;
  // Blocks and constants carry nothing but their class; the binding instance inherits the description.
  EXPECT_EQ(str("Object.getOwnPropertyNames(new nr.UBOGlobal()).length + ',' + "
                "Object.getOwnPropertyNames(Object.getPrototypeOf(new nr.SHADOWMAP())).sort().join(',')"),
            "0,constructor");
  EXPECT_TRUE(truth("Object.getPrototypeOf(nr.InternalBindingInst.prototype) === nr.InternalBindingDesc.prototype"));
  // join() prints undefined and null as empty text. "3,false,,0," therefore reads as type 3, no
  // blockName member, an empty block name, sampler binding 0 and no default value.
  EXPECT_EQ(text("var i = new nr.InternalBindingInst(); i.type = 3; "
                 "[i.type, 'blockName' in i, i.blockInfo.name, i.samplerInfo.binding, i.defaultValue].join()"),
            "3,false,,0,");
  // The block and the sampler texture are views of the record in place; the default value an engine value.
  struct Case {
    const char* code;
    const char* want;
  };
  // The cases continue with the i declared just above and build on each other: the second writes 9
  // through a view of the block that the first one filled, so their order matters.
  const Case cases[] = {
      {"i.blockInfo = {set: 0, binding: 2, name: 'QNGlobal', members: [{name: 'a', type: 16, count: 1}], count: 1}; "
       "[i.blockInfo.name, i.blockInfo.binding, i.blockInfo.members.length, i.blockInfo === i.blockInfo].join()",
       "QNGlobal,2,1,true"},
      {"var b = i.blockInfo; b.binding = 9; i.blockInfo.binding", "9"},
      {"i.samplerInfo = {set: 0, binding: 4, name: 'qn_shadowMap', type: 28, count: 1}; "
       "[i.samplerInfo.name, i.samplerInfo.binding, i.samplerInfo.type].join()",
       "qn_shadowMap,4,28"},
      {"i.samplerInfo.binding = 5; i.samplerInfo.binding", "5"},
      {"i.defaultValue = 'grey'; i.defaultValue", "grey"},
      {"i.defaultValue = 1.5; i.defaultValue", "1.5"},
      {"i.defaultValue = true; i.defaultValue", "true"},
      {"i.defaultValue = [1, 2]; i.defaultValue.join()", "1,2"},
      {"var d = new nr.InternalBindingDesc(); d.blockInfo.name = 'QNCamera'; d.blockInfo.name", "QNCamera"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.code), c.want) << c.code;
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(PipelineModuleTest, ExistingNamespaceIsReusedAndKeepsItsProperties) {
  se::Value nrValue;
  ASSERT_TRUE(se::ScriptEngine::getInstance()->getGlobalObject()->getProperty("nr", &nrValue));
  // This property is put on the namespace by hand before registering again; it survives only if
  // the second registration extends the object instead of replacing it.
  nrValue.toObject()->setProperty("mine", se::Value(7));
  register_all_pipeline(se::ScriptEngine::getInstance()->getGlobalObject());
  EXPECT_EQ(str("nr.mine + ',' + typeof nr.RenderQueueDesc"), "7,function");
}

TEST_F(PipelineModuleTest, RecordsStartFromTheirDefaultsAndRoundTripTheirFields) {
  // Each case builds its own record, returns its fields as one text, and names the exact log it
  // should leave; an empty log means the conversion was silent.
  struct Case {
    const char* code;  // evaluates to the text compared
    const char* want;
    Lines log;
  };
  // Integer fields keep their native width: hash holds 4294967295 unsigned, while usage 2147483648
  // (2 to the 31st) reads back as -2147483648 through a signed 32-bit value. A string field takes
  // the number 5 as "5" but refuses true and ends up empty, not with its former 'x'. A null list
  // clears the field. RenderQueueDesc takes no arguments or three; one or four are illegal, and so
  // are three when the last is not an array.
  const Case cases[] = {
      {"var o = new nr.RenderObject(1, 2); [o.depth, o.model].join('|')", "0|", {}},
      {"var o = new nr.RenderObject(); o.depth = 2.5; o.depth", "2.5", {}},
      {"var p = new nr.RenderPass(); [p.priority, p.hash, p.depth, p.shaderID, p.passIndex, p.subModel].join('|')",
       "0|0|0|0|0|", {}},
      {"var p = new nr.RenderPass(); p.priority = 3; p.hash = 4294967295; p.depth = -1.5; p.shaderID = 9; "
       "p.passIndex = 2; [p.priority, p.hash, p.depth, p.shaderID, p.passIndex].join('|')",
       "3|4294967295|-1.5|9|2", {}},
      {"var t = new nr.RenderTargetInfo(); t.width = 640; t.height = 480; t.width + 'x' + t.height", "640x480", {}},
      {"var d = new nr.RenderTextureDesc(); [JSON.stringify(d.name), d.type, d.usage, d.format, d.width, d.height].join('|')",
       "\"\"|1|16|0|-1|-1", {}},
      {"var d = new nr.RenderTextureDesc(); d.usage = 2147483648; d.usage", "-2147483648", {}},
      {"var d = new nr.RenderTextureDesc(); d.name = 5; d.name", "5", {}},
      {"var d = new nr.RenderTextureDesc(); d.name = 'x'; d.name = true; JSON.stringify(d.name)", "\"\"",
       failure("js_qn_pipeline_RenderTextureDesc_name_set")},
      {"var a = new nr.RenderPassDesc().depthStencilAttachment; "
       "[a.format, a.sampleCount, a.depthLoadOp, a.depthStoreOp, a.stencilLoadOp, a.stencilStoreOp, a.barrier].join('|')",
       "0|1|1|0|1|0|", {}},
      {"var r = new nr.RenderPassDesc(); r.depthStencilAttachment.sampleCount = 4; r.index = 2; "
       "r.colorAttachments = [new gfx.ColorAttachment()]; "
       "[r.depthStencilAttachment.sampleCount, r.index, r.colorAttachments.length].join('|')",
       "4|2|1", {}},
      {"var f = new nr.FrameBufferDesc(); f.name = 'main'; f.renderPass = 3; f.colorTextures = ['c0', 'c1']; "
       "f.depthStencilTexture = 'ds'; [f.name, f.renderPass, f.colorTextures.join('+'), f.depthStencilTexture].join('|')",
       "main|3|c0+c1|ds", {}},
      {"var f = new nr.FrameBufferDesc(); f.colorTextures = ['a']; f.colorTextures = null; f.colorTextures.length", "0", {}},
      {"var c = new nr.RenderQueueCreateInfo(); c.isTransparent = 1; c.phases = 6; [c.isTransparent, c.phases].join('|')",
       "true|6", {}},
      {"var q = new nr.RenderQueueDesc(); [q.isTransparent, q.sortMode, q.stages.length].join('|')", "false|0|0", {}},
      {"var q = new nr.RenderQueueDesc(true, 2, ['opaque']); [q.isTransparent, q.sortMode, q.stages.join()].join('|')",
       "true|2|opaque", {}},
      {"var q = new nr.RenderQueueDesc(null, 1, []); [q.isTransparent, q.sortMode].join('|')", "false|1", {}},
      {"String(new nr.RenderQueueDesc(true).sortMode)", "undefined", illegal("RenderQueueDesc")},
      {"String(new nr.RenderQueueDesc(true, 1, [], 4).sortMode)", "undefined", illegal("RenderQueueDesc")},
      {"String(new nr.RenderQueueDesc(true, 1, 'opaque').sortMode)", "undefined",
       cat({{"E/ [warn] failed to convert to qnstd::vector",
             "jsb: ERROR: File bindings/auto/jsb_pipeline_auto: Line: #, Function: js_new_qn_pipeline_RenderQueueDesc__SWIG_1",
             "Error processing arguments"},
            illegal("RenderQueueDesc")})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(c.code), c.want) << c.code;
    // Reading the log empties it, so each case is compared with its own messages only.
    EXPECT_EQ(lines(), c.log) << c.code;
  }
}


TEST_F(PipelineModuleTest, SortComparatorCallsScriptWithViewsOfTheEngineRecords) {
  // Each call appends five values to seen and overwrites kept with its first argument, so the
  // checks below can tell both the order of the arguments and which record was kept last.
  run("globalThis.info = new nr.RenderQueueCreateInfo(); globalThis.seen = [];"
      "info.sortFunc = function(a, b) {"
      "  seen.push(this === info, a instanceof nr.RenderPass, a.depth, b.depth, arguments.length);"
      "  globalThis.kept = a; return a.depth < b.depth; };");
  auto* info = native<RenderQueueCreateInfo>("info");
  ASSERT_NE(info, nullptr);
  // An empty function must not be called, so the test stops here if the setter stored nothing.
  ASSERT_TRUE(static_cast<bool>(info->sortFunc));
  // These two records live on the stack and have no wrapper of their own, so the comparator gets
  // views made just for the call.
  RenderPass near{};
  RenderPass far{};
  near.depth = 1.F;
  far.depth = 2.F;
  EXPECT_TRUE(info->sortFunc(near, far));
  EXPECT_FALSE(info->sortFunc(far, near));
  // The two calls give two groups of five: this is info, a is a RenderPass, the depths 1,2 and
  // then 2,1, and two arguments each time.
  EXPECT_EQ(str("seen.join()"), "true,true,1,2,2,true,true,2,1,2");
  // A record kept past the call is detached: it reads nothing and writes nowhere.
  EXPECT_EQ(str("kept.depth"), "undefined");
  // kept comes from the second call, whose first argument was far; far.depth staying 2 shows that
  // the write didn't reach it.
  run("kept.depth = 42");
  EXPECT_EQ(far.depth, 2.F);
  // A record script already holds a wrapper of is handed over as that wrapper, live.
  run("globalThis.own = new nr.RenderPass(); own.depth = 1.5; seen = [];");
  auto* own = native<RenderPass>("own");
  EXPECT_TRUE(info->sortFunc(*own, far));
  EXPECT_EQ(str("seen[2] + ',' + (kept === own) + ',' + own.depth"), "1.5,true,1.5");
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(PipelineModuleTest, SortComparatorAnswersCountAsBooleans) {
  struct Case {
    const char* body;
    bool want;
  };
  // Booleans count as they are and numbers by being non-zero, so -0.5 is true and NaN is false.
  // This is not script truthiness: 'yes' and {} count as false, as do undefined and null. A throw
  // also answers false, so a sort can carry on.
  const Case cases[] = {
      {"return true;", true},      {"return false;", false}, {"return 1;", true},      {"return -0.5;", true},
      {"return 0;", false},        {"return NaN;", false},   {"return undefined;", false},
      {"return null;", false},     {"return 'yes';", false}, {"return {};", false},
      {"throw new Error('no order');", false},
  };
  RenderPass a{};
  RenderPass b{};
  for (const auto& c : cases) {
    // A new record per case means that no comparator from an earlier case can answer for this one.
    run(std::string("globalThis.info = new nr.RenderQueueCreateInfo(); info.sortFunc = function(a, b) { ") + c.body + " };");
    auto* info = native<RenderQueueCreateInfo>("info");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->sortFunc(a, b), c.want) << c.body;
    const Lines logged = lines();
    const bool threw = std::any_of(logged.begin(), logged.end(), [](const std::string& l) {
      return l.find("script callback threw") != std::string::npos;
    });
    // rfind with position 0 tests whether the body starts with "throw". The callback message must
    // appear for that case and for no other.
    EXPECT_EQ(threw, std::string(c.body).rfind("throw", 0) == 0) << c.body;
  }
}

TEST_F(PipelineModuleTest, SortComparatorIsClearedByNullAndKeptOnARefusedValue) {
  run("globalThis.info = new nr.RenderQueueCreateInfo(); info.sortFunc = function() { return true; };");
  auto* info = native<RenderQueueCreateInfo>("info");
  RenderPass a{};
  // A value that is not a function is refused with a failure message, and the comparator set
  // before it stays in place and callable.
  run("info.sortFunc = 3");
  EXPECT_EQ(lines(), failure("js_qn_pipeline_RenderQueueCreateInfo_sortFunc_set"));
  ASSERT_TRUE(static_cast<bool>(info->sortFunc));
  EXPECT_TRUE(info->sortFunc(a, a));
  // Reading the property gives undefined and leaves something in the log. The check after it also
  // empties that log.
  EXPECT_EQ(str("info.sortFunc"), "undefined");  // no script form
  EXPECT_FALSE(lines().empty());
  // Unlike the refused 3, null is a valid value here and means no comparator.
  run("info.sortFunc = null");
  EXPECT_FALSE(static_cast<bool>(info->sortFunc));
}

// Comparators that are no order at all sort a queue into some order of its own records, never reading or
// writing outside it (the asan preset checks the memory side).
TEST_F(PipelineModuleTest, InconsistentScriptComparatorsKeepTheSortInsideTheQueue) {
  // Each entry breaks the ordering rules in its own way: random answers, true for equal records,
  // <= instead of <, answers that change with the call counter n, and a throw on every seventh
  // call, which counts as false.
  const char* const comparators[] = {
      "function() { return Math.random() < 0.5; }",
      "function() { return true; }",
      "function(a, b) { return a.depth <= b.depth; }",
      "function(a, b) { return (a.shaderID + b.shaderID + (n++)) % 3 === 0; }",
      "function() { if (n++ % 7 === 0) throw new Error('x'); return true; }",
  };
  for (const char* fn : comparators) {
    // n is set back to 0 for each comparator, so those that count their calls start from the same
    // state.
    run(std::string("globalThis.n = 0; globalThis.info = new nr.RenderQueueCreateInfo(); info.sortFunc = ") + fn);
    auto* info = native<RenderQueueCreateInfo>("info");
    ASSERT_NE(info, nullptr);
    std::vector<RenderPass> queue(300);
    // Depth falls from 300 to 1 as the index rises, so the queue starts in reverse order. shaderID
    // is set to the index and serves as the record's identity after sorting.
    for (size_t i = 0; i < queue.size(); ++i) {
      queue[i].depth = static_cast<float>(queue.size() - i);
      queue[i].shaderID = static_cast<uint32_t>(i);
    }
    // std::sort has undefined behaviour when the comparator is not a strict weak ordering, so a
    // script comparator goes through sortBounded, which has to stay inside the queue whatever it
    // is told.
    qn::pipeline::sortBounded(queue, info->sortFunc);
    std::vector<uint32_t> ids;
    for (const auto& r : queue) ids.push_back(r.shaderID);
    // Once sorted, the ids must be exactly 0 to 299; a lost record would leave a gap and a doubled
    // one a repeat.
    std::sort(ids.begin(), ids.end());
    for (size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], i) << fn;  // a permutation: nothing lost or doubled
    // The log is emptied after each comparator, as the throwing one reports its errors there.
    lines();
  }
  // A consistent script order sorts as the engine's comparator does.
  run("globalThis.info = new nr.RenderQueueCreateInfo(); info.sortFunc = function(a, b) { return a.depth < b.depth; }");
  auto* info = native<RenderQueueCreateInfo>("info");
  std::vector<RenderPass> queue(50);
  // 37 and 50 share no factor, so the depths are 0 to 49, each once, in mixed order: 0, 37, 24, 11
  // and so on. With no ties there is just one correct result.
  for (size_t i = 0; i < queue.size(); ++i) queue[i].depth = static_cast<float>((i * 37) % 50);
  qn::pipeline::sortBounded(queue, info->sortFunc);
  // The result is checked with a native comparison, independent of the script function that did
  // the sorting.
  EXPECT_TRUE(std::is_sorted(queue.begin(), queue.end(), [](const RenderPass& a, const RenderPass& b) { return a.depth < b.depth; }));
}

TEST_F(PipelineModuleTest, LayoutInfoMapsAddKeysAndReadEntriesInPlace) {
  // Setting a map merges into it: the second assignment to blocks adds B and leaves A, which gives
  // two entries. An empty object adds nothing.
  run("globalThis.infos = new nr.DescriptorSetLayoutInfos();"
      "infos.blocks = { A: { binding: 2, name: 'A' } }; infos.blocks = { B: { binding: 3 } };"
      "infos.samplers = {}; infos.bindings = [new gfx.DescriptorSetLayoutBinding()];");
  auto* infos = native<qn::pipeline::DescriptorSetLayoutInfos>("infos");
  ASSERT_NE(infos, nullptr);
  // The size is checked before the lookups because operator[] inserts a missing key, which would
  // hide a lost entry.
  ASSERT_EQ(infos->blocks.size(), 2U);
  EXPECT_EQ(infos->blocks["A"].binding, 2U);
  EXPECT_EQ(infos->blocks["B"].binding, 3U);
  EXPECT_TRUE(infos->samplers.empty());
  EXPECT_EQ(infos->bindings.size(), 1U);
  // The keys are sorted so that the expected text doesn't depend on the order in which the map is
  // walked.
  EXPECT_EQ(str("Object.keys(infos.blocks).sort().join() + '|' + (infos.blocks.A instanceof gfx.UniformBlock)"),
            "A,B|true");
  EXPECT_EQ(str("Object.keys(new nr.DescriptorSetLayoutInfos().storeImages).length"), "0");

  // Each map's entries are views of the entries in place: a write reaches the map, a second read gives the
  // same wrapper, and a later set (which converts into the entries) leaves the view attached.
  run("infos.samplers = { S: { binding: 4, name: 'S' } }; infos.storeImages = { I: { binding: 5 } };"
      "globalThis.views = [infos.blocks.A, infos.samplers.S, infos.storeImages.I];"
      "views[0].binding = 9; views[1].name = 'renamed'; views[2].count = 6;");
  EXPECT_EQ(infos->blocks["A"].binding, 9U);
  EXPECT_EQ(infos->samplers["S"].name, "renamed");
  EXPECT_EQ(infos->storeImages["I"].count, 6U);
  EXPECT_EQ(str("[infos.blocks.A === views[0], infos.samplers.S === views[1], infos.storeImages.I === views[2]].join()"),
            "true,true,true");
  // A already exists, so the new value is converted into the entry in place, and the view taken
  // earlier reads 11 and is still the wrapper the getter returns.
  run("infos.blocks = { A: { binding: 11 } }");
  EXPECT_EQ(str("views[0].binding + ',' + (infos.blocks.A === views[0])"), "11,true");
  // The view has no copy of its own, so a native write to the entry is seen by script as well.
  infos->blocks["A"].binding = 12;
  EXPECT_EQ(str("views[0].binding"), "12");

  // The struct's entries replaced natively: the views of the old entries detach (reads undefined, writes go
  // nowhere) and the getter hands out views of the new ones.
  qn::pipeline::DescriptorSetLayoutInfos fresh;
  fresh.blocks["A"].binding = 20;
  *infos = fresh;
  EXPECT_EQ(str("views.map(function(v) { return String(v.binding); }).join()"), "undefined,undefined,undefined");
  // The new struct has an entry under the same key A, yet the old view must not find it: A keeps
  // its 20 although 30 was written.
  run("views[0].binding = 30; views[0].name = 'lost';");
  EXPECT_EQ(infos->blocks["A"].binding, 20U);
  EXPECT_EQ(str("[infos.blocks.A !== views[0], infos.blocks.A.binding, Object.keys(infos.samplers).length].join()"),
            "true,20,0");
  EXPECT_EQ(lines(), Lines{});
}

// Views kept past their struct's collection: they do not keep it alive, and once it is freed they stand for
// nothing (reads undefined, writes go nowhere, never into the freed entries) and never alias the entries of
// structs made after it, even where the allocator hands the same addresses out again.
TEST_F(PipelineModuleTest, LayoutInfoEntryViewsDetachWhenTheirStructIsCollected) {
  // The struct is local to the function and only the three entry views leave it, so nothing in
  // script refers to the struct itself when the collection runs.
  run("globalThis.kept = (function() {"
      "  var i = new nr.DescriptorSetLayoutInfos();"
      "  i.blocks = { A: { binding: 2, name: 'A' } }; i.samplers = { S: { binding: 4 } };"
      "  i.storeImages = { I: { binding: 5 } };"
      "  return [i.blocks.A, i.samplers.S, i.storeImages.I];"
      "})();");
  collectAll();
  // String() makes each undefined visible; join() alone would print it as empty text, the same as
  // an empty name.
  EXPECT_EQ(str("kept.map(function(v) { return String(v.binding) + '/' + String(v.name); }).join()"),
            "undefined/undefined,undefined/undefined,undefined/undefined");
  run("kept.forEach(function(v) { v.binding = 7; v.name = 'freed'; v.count = 3; });");
  // All 200 structs stay reachable through later, so their entries are alive together and can take
  // up the memory just released. Each struct carries its own n, so a write or read that strays
  // into another one shows as a wrong number.
  run("globalThis.later = [];"
      "for (var n = 0; n < 200; ++n) {"
      "  var j = new nr.DescriptorSetLayoutInfos();"
      "  j.blocks = { A: { binding: n } }; j.samplers = { S: { binding: n } }; j.storeImages = { I: { binding: n } };"
      "  later.push(j);"
      "}");
  // Besides the values, indexOf checks identity: no new entry may be handed out as one of the old
  // wrappers, as could happen if a wrapper were still filed under a reused address.
  EXPECT_EQ(str("later.every(function(j, n) {"
                "  return j.blocks.A.binding === n && j.samplers.S.binding === n && j.storeImages.I.binding === n &&"
                "      kept.indexOf(j.blocks.A) < 0 && kept.indexOf(j.samplers.S) < 0 && kept.indexOf(j.storeImages.I) < 0;"
                "})"),
            "true");
  // The old views are read again once the new structs exist, since a reused address could
  // otherwise bring them back to life.
  EXPECT_EQ(str("kept.map(function(v) { return String(v.binding); }).join()"), "undefined,undefined,undefined");
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(PipelineModuleTest, SkinningLayoutIsSizedFromScript) {
  // The layout is static state shared by the whole process. count is 12 per joint, so dividing by
  // 12 gives back the capacity needed to restore it at the end.
  const uint32_t before = qn::pipeline::UBOSkinning::count / 12;
  run("nr.UBOSkinning.initLayout(10)");
  // For 10 joints, count is 10 * 12 = 120 and size is 120 * 4 = 480 bytes.
  EXPECT_EQ(qn::pipeline::UBOSkinning::count, 120U);
  EXPECT_EQ(qn::pipeline::UBOSkinning::size, 480U);
  // A call without the capacity is refused by argument count before the layout changes, so count
  // is still 120.
  run("nr.UBOSkinning.initLayout()");
  EXPECT_EQ(lines(), count("js_qn_pipeline_UBOSkinning_initLayout_static", 0, 1));
  EXPECT_EQ(qn::pipeline::UBOSkinning::count, 120U);
  // Puts the former capacity back so that tests running later in this process find the layout as
  // it was.
  qn::pipeline::UBOSkinning::initLayout(before);
}

TEST_F(PipelineModuleTest, PointerFieldsTakeOnlyWrappersOfTheirClass) {
  struct Case {
    const char* code;
    const char* want;
    Lines log;
  };
  // A wrapper of another class and a plain number are both refused, and the field stays null. Null
  // itself is a valid value and logs nothing. String() turns the null into text that can be
  // compared.
  const Case cases[] = {
      {"var o = new nr.RenderObject(); o.model = new nr.RenderPass(); String(o.model)", "null",
       failure("js_qn_pipeline_RenderObject_model_set")},
      {"var o = new nr.RenderObject(); o.model = 12; String(o.model)", "null", failure("js_qn_pipeline_RenderObject_model_set")},
      {"var i = new nr.InternalBindingInst(); i.buffer = new nr.RenderObject(); String(i.buffer)", "null",
       failure("js_qn_pipeline_InternalBindingInst_buffer_set")},
      {"var i = new nr.InternalBindingInst(); i.texture = null; String(i.texture)", "null", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(c.code), c.want) << c.code;
    EXPECT_EQ(lines(), c.log) << c.code;
  }
}

TEST_F(PipelineModuleTest, MembersFindNoNativeObjectOnAForeignReceiver) {
  // RenderObject has a depth of its own, but the getter belongs to RenderPass. It must give
  // undefined, not read another class's memory through the wrong layout.
  EXPECT_EQ(text("Object.getOwnPropertyDescriptor(nr.RenderPass.prototype, 'depth').get.call(new nr.RenderObject())"),
            "undefined");
  // A plain object has no native part at all, and the getter answers undefined for it too.
  EXPECT_EQ(text("Object.getOwnPropertyDescriptor(nr.RenderQueueDesc.prototype, 'stages').get.call({})"), "undefined");
}


// Every binding of the module's classes against the reviewed table; a missing or extra binding shows here.
TEST_F(PipelineModuleTest, InstalledBindingsMatchTheConformanceTable) {
  // The path is joined to the source directory at compile time, so the table is found whatever
  // directory the test runs from.
  std::ifstream in(QUARN_SOURCE_DIR "/tests/bindings/auto/jsb_pipeline_auto.bindings");
  ASSERT_TRUE(in.good());
  Lines table;
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines and lines starting with # are left out, so the table can carry notes without
    // affecting the comparison.
    if (!line.empty() && line[0] != '#') table.push_back(line);
  }
  Lines installed;
  for (const auto& l : qn::kit::installedBindings()) {
    // The installed list may also hold bindings of other modules, so only names containing
    // qn_pipeline_ are compared.
    if (l.find("qn_pipeline_") != std::string::npos) installed.push_back(l);
  }
  // The lists are compared entry by entry, so a binding that is moved or repeated fails the test
  // just as a missing one does.
  EXPECT_EQ(installed, table);
  if (installed != table) {
    for (const auto& l : installed) std::cout << l << "\n";  // the table as installed, to review
  }
}

}  // namespace
