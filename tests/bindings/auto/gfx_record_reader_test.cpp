// Records read from plain script objects (the "copy" of every record, and the shared record conversions other
// modules call): the cases where a reader working on script values directly could part from one working through
// se::Value — getters that throw or have side effects, Proxies, fields on the prototype chain, missing, undefined
// and Symbol fields, values of the wrong type, nested records, record and number lists, object fields.
#include <string>
#include <vector>

#include "GfxModuleRig.h"
#include "bindings/manual/jsb_conversions_gfx.h"

namespace {

using namespace ::qn::test;

Lines listElement(const char* type, int index) {
  return {"E/ vector " + std::string(type) + " convert error at " + std::to_string(index)};
}

TEST_F(GfxModuleTest, RecordsReadFromPlainObjectsTableOfEdgeCases) {
  const struct {
    const char* code;  // leaves its answer in `out`
    const char* expected;
    Lines log;
  } rows[] = {
      // A throwing getter: that field is skipped, the later ones are still read, the copy completes and the
      // exception reaches the script once the call returns.
      {"var c = new gfx.Color(); c.x = 0.5; var err = '';"
       "try { c.copy({get x() { throw new Error('boom'); }, y: 2}); } catch (e) { err = e.message; }"
       "var out = [err, c.x, c.y]",
       "boom,0,2", {}},
      // Getters run once each, in the record's field order.
      {"var n = 0, order = []; var src = {}; ['w', 'z', 'y', 'x'].forEach(function(k) {"
       " Object.defineProperty(src, k, {get: function() { order.push(k); return ++n; }}); });"
       "var c = new gfx.Color(); c.copy(src); var out = [order.join(''), c.x, c.y, c.z, c.w]",
       "xyzw,1,2,3,4", {}},
      // A Proxy is read through its get trap only (no has trap), once per field.
      {"var seen = []; var p = new Proxy({x: 1, y: 2, z: 3, w: 4}, {"
       " get: function(t, k) { seen.push(String(k)); return t[k]; },"
       " has: function(t, k) { seen.push('has ' + String(k)); return k in t; }});"
       "var c = new gfx.Color(); c.copy(p); var out = [seen.join(' '), c.x, c.w]",
       "x y z w,1,4", {}},
      // A Proxy whose trap throws for one field.
      {"var p = new Proxy({y: 3}, {get: function(t, k) { if (k === 'x') throw new Error('trap'); return t[k]; }});"
       "var c = new gfx.Color(); var err = ''; try { c.copy(p); } catch (e) { err = e.message; }"
       "var out = [err, c.x, c.y]",
       "trap,0,3", {}},
      // Fields found on the prototype chain count like own ones.
      {"var c = new gfx.Color(); c.copy(Object.create({x: 0.25, y: 0.5})); var out = [c.x, c.y, c.z]",
       "0.25,0.5,0", {}},
      // Missing, undefined, null and Symbol fields keep the defaults.
      {"var c = new gfx.Color(); c.x = c.y = c.z = c.w = 9;"
       "c.copy({x: undefined, y: null, z: Symbol('s'), w: 2}); var out = [c.x, c.y, c.z, c.w]",
       "0,0,0,2", {}},
      // Numbers by the number rules: numeric text, booleans, objects, BigInts, NaN.
      {"var c = new gfx.Color(); c.copy({x: '0.5', y: true, z: {}, w: 10n}); var out = [c.x, c.y, c.z, c.w]",
       "0.5,1,0,10", {}},
      {"var e = new gfx.Extent(); e.copy({width: -1, height: 4294967297, depth: NaN});"
       "var out = [e.width, e.height, e.depth]",
       "4294967295,1,0", {}},
      {"var d = new gfx.DrawInfo(); d.copy({vertexOffset: -7.9, firstIndex: '12px'});"
       "var out = [d.vertexOffset, d.firstIndex]",
       "-7,12", {}},
      // Text without a number at its start fails the copy; the record stays as it was.
      {"var c = new gfx.Color(); c.x = 0.5; var out = [c.copy({x: 'abc'}), c.x]", ",0.5",
       failure("js_qn_gfx_Color_copy")},
      // Text fields: strings (any characters), numbers as text; a boolean fails the copy.
      {"var u = new gfx.Uniform(); u.copy({name: 'h\\u00e9llo \\u4e16', count: 3}); var out = [u.name, u.count]",
       "h\xc3\xa9llo \xe4\xb8\x96,3", {}},
      {"var u = new gfx.Uniform(); u.copy({name: 12.5}); var out = [u.name]", "12.5", {}},
      {"var u = new gfx.Uniform(); u.copy({name: 'a\\u0000b'}); var out = [u.name.length, u.name === 'a\\u0000b']",
       "3,true", {}},
      {"var u = new gfx.Uniform(); u.name = 'kept'; var out = [u.copy({name: true}), u.name]", ",kept",
       failure("js_qn_gfx_Uniform_copy")},
      // Nested records: a plain object (missing fields at their defaults), a wrapper of the class copied whole,
      // a Proxy, a wrapper of another class or a non-object refused.
      {"var p = new gfx.PipelineStateInfo(); p.copy({rasterizerState: {cullMode: 0, lineWidth: 2},"
       " depthStencilState: {depthTest: 0}, subpass: 3});"
       "var out = [p.rasterizerState.cullMode, p.rasterizerState.lineWidth, p.rasterizerState.isFrontFaceCCW,"
       " p.depthStencilState.depthTest, p.depthStencilState.depthWrite, p.subpass]",
       "0,2,1,0,1,3", {}},
      {"var r = new gfx.RasterizerState(); r.cullMode = 1; r.depthBias = 0.5; var p = new gfx.PipelineStateInfo();"
       "p.copy({rasterizerState: r}); var out = [p.rasterizerState.cullMode, p.rasterizerState.depthBias]",
       "1,0.5", {}},
      {"var t = new gfx.TextureCopy(); t.copy({srcOffset: new Proxy({x: 6}, {})}); var out = [t.srcOffset.x]", "6",
       {}},
      {"var t = new gfx.TextureCopy(); t.extent.width = 8; var out = [t.copy({srcOffset: new gfx.Extent()}),"
       " t.extent.width]",
       ",8", failure("js_qn_gfx_TextureCopy_copy")},
      {"var t = new gfx.TextureCopy(); t.extent.width = 8; var out = [t.copy({srcOffset: 'x'}), t.extent.width]",
       ",8", failure("js_qn_gfx_TextureCopy_copy")},
      // Record lists: a failing element (a number, a hole) is logged and left at its default, the list converts.
      {"var s = new gfx.ShaderInfo(); s.copy({name: 'sh', stages: [{stage: 1, source: 'a'}, 5, , {source: 'b'}]});"
       "var out = [s.name, s.stages.length, s.stages[0].stage, s.stages[0].source, s.stages[1].source,"
       " s.stages[3].stage, s.stages[3].source]",
       "sh,4,1,a,,0,b",
       cat({listElement("N2qn3gfx11ShaderStageE", 1), listElement("N2qn3gfx11ShaderStageE", 2)})},
      // A list given as a Proxy of an array reads the array; given a plain object it fails the copy.
      {"var s = new gfx.ShaderInfo(); s.copy({stages: new Proxy([{source: 'p'}], {})});"
       "var out = [s.stages.length, s.stages[0].source]",
       "1,p", {}},
      {"var s = new gfx.ShaderInfo(); s.name = 'kept'; var out = [s.copy({stages: {length: 1}}), s.name]", ",kept",
       cat({{"E/ [warn] failed to convert to qnstd::vector"}, failure("js_qn_gfx_ShaderInfo_copy")})},
      // Nested lists inside list elements, getters inside list elements.
      {"var s = new gfx.ShaderInfo(); var n = 0; s.copy({blocks: [{name: 'b', members: [{name: 'm', count: 2},"
       " {get name() { ++n; return 'g'; }}]}]});"
       "var out = [s.blocks[0].name, s.blocks[0].members.length, s.blocks[0].members[0].count,"
       " s.blocks[0].members[1].name, n]",
       "b,2,2,g,1", {}},
      // Number lists: arrays (elements by the number rules, a failing element logged), typed arrays.
      {"var p = new gfx.SubpassInfo(); p.copy({inputs: [1, '2', true, -1], colors: new Uint32Array([4, 5])});"
       "var out = [p.inputs.join(' '), p.colors.join(' ')]",
       "1 2 1 4294967295,4 5", {}},
      {"var p = new gfx.SubpassInfo(); p.copy({inputs: [1, 'x', 3]}); var out = [p.inputs.join(' ')]", "1 0 3",
       listElement("j", 1)},
      // Object fields: a plain object gives null, a wrapper of another class fails the copy.
      {"var v = new gfx.TextureViewInfo(); v.copy({texture: {}, baseLevel: 2}); var out = [v.texture, v.baseLevel]",
       ",2", {}},
      {"var v = new gfx.TextureViewInfo(); v.baseLevel = 4; var out = [v.copy({texture: new gfx.Size()}),"
       " v.baseLevel]",
       ",4", failure("js_qn_gfx_TextureViewInfo_copy")},
      // Handle fields keep what script gives.
      {"var t = new gfx.TextureInfo(); t.copy({externalRes: 4096, width: 2}); var out = [t.externalRes, t.width]",
       "4096,2", {}},
  };
  for (const auto& r : rows) {
    clearLog();
    EXPECT_EQ(str(std::string(r.code) + "; String(out)"), r.expected) << r.code;
    EXPECT_EQ(lines(), r.log) << r.code;
  }
}

// The shared conversion other modules call reads plain objects the same way, including nested records and
// lists, and leaves no script object behind for the plain objects it read.
TEST_F(GfxModuleTest, SharedRecordConversionReadsPlainObjects) {
  se::Value src = run(
      "({type: 1, usage: 2, format: 3, width: 64, height: '32', flags: 0, layerCount: 6, levelCount: 7,"
      " samples: 1, depth: 1})");
  ASSERT_TRUE(src.isObject());
  qn::gfx::TextureInfo info;
  ASSERT_TRUE(sevalue_to_native(src, &info, nullptr));
  EXPECT_EQ(info.width, 64U);
  EXPECT_EQ(info.height, 32U);
  EXPECT_EQ(info.layerCount, 6U);
  EXPECT_EQ(info.levelCount, 7U);
  EXPECT_EQ(static_cast<uint32_t>(info.format), 3U);

  se::Value shader = run(
      "({name: 'n', stages: [{stage: 1, source: 'v'}, {stage: 16, source: 'f'}],"
      " blocks: [{set: 1, binding: 2, name: 'B', members: [{name: 'm', type: 5, count: 1}], count: 1}],"
      " samplerTextures: [{name: 'st', type: 28, count: 1}]})");
  ASSERT_TRUE(shader.isObject());
  qn::gfx::ShaderInfo si;
  ASSERT_TRUE(sevalue_to_native(shader, &si, nullptr));
  ASSERT_EQ(si.stages.size(), 2U);
  EXPECT_EQ(si.stages[1].source, "f");
  ASSERT_EQ(si.blocks.size(), 1U);
  EXPECT_EQ(si.blocks[0].binding, 2U);
  ASSERT_EQ(si.blocks[0].members.size(), 1U);
  EXPECT_EQ(si.blocks[0].members[0].name, "m");
  ASSERT_EQ(si.samplerTextures.size(), 1U);
  EXPECT_EQ(si.samplerTextures[0].name, "st");

  // A non-object and another class's wrapper are refused, the record untouched.
  qn::gfx::TextureInfo kept;
  kept.width = 5;
  EXPECT_FALSE(sevalue_to_native(se::Value(3.0), &kept, nullptr));
  se::Value other = run("new gfx.Size()");
  EXPECT_FALSE(sevalue_to_native(other, &kept, nullptr));
  EXPECT_EQ(kept.width, 5U);
}

}  // namespace
