// Shader descriptions driven from script: defaults, each property kind's round trip (numbers, flags, text,
// optionals, lists, maps, record members), list identity and lifetime, the views into a shader info and
// what keeps them alive, getSource's forms, and the class check on record values.
#include <tuple>

#include "AssetsModuleRig.h"
#include "core/assets/EffectAsset.h"

namespace {

using namespace ::qn::test;

using ShadersTest = AssetsModuleTest;

// A new record of each class reads its defaults, whatever the constructor was given.
TEST_F(ShadersTest, NewRecordsReadTheirDefaults) {
  run(kReader);
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"rd(new jsb.IBlockInfo({binding: 3}), 'binding,name,members,stageFlags,defines')", "4294967295,,[],0,[]"},
      {"rd(new jsb.ISamplerTextureInfo(), 'binding,name,type,count,stageFlags,defines')", "4294967295,,0,0,0,[]"},
      {"rd(new jsb.ITextureInfo(), 'set,binding,name,type,count,stageFlags')", "0,4294967295,,0,0,0"},
      {"rd(new jsb.ISamplerInfo({binding: 3}), 'set,binding,name,count,stageFlags')", "0,4294967295,,0,0"},
      {"rd(new jsb.IBufferInfo(), 'binding,name,memoryAccess,stageFlags')", "4294967295,,0,0"},
      {"rd(new jsb.IImageInfo(), 'binding,name,type,count,memoryAccess,stageFlags')", "4294967295,,0,0,0,0"},
      {"rd(new jsb.IInputAttachmentInfo(), 'set,binding,name,count,stageFlags')", "0,4294967295,,0,0"},
      {"rd(new jsb.IAttributeInfo(), 'name,format,isNormalized,stream,isInstanced,location,defines')",
       ",0,false,0,false,0,[]"},
      {"rd(new jsb.IDefineInfo(), 'name,type,range,options,defaultVal,defines,editor')",
       ",,undefined,undefined,undefined,undefined,undefined"},
      {"rd(new jsb.IBuiltin(), 'name,defines')", ",[]"},
      {"rd(new jsb.IBuiltinInfo(), 'buffers,blocks,samplerTextures,images')", "[],[],[],[]"},
      {"rd(new jsb.IBuiltins(), 'globals,locals,statistics')", "IBuiltinInfo,IBuiltinInfo,{}"},
      {"rd(new jsb.IDescriptorInfo(), 'rate,blocks,samplerTextures,samplers,textures,buffers,images,subpassInputs')",
       "0,[],[],[],[],[],[],[]"},
      {"rd(new jsb.IShaderSource(), 'vert,frag,compute')", ",,undefined"},
      {"rd(new jsb.IShaderInfo(), 'name,hash,glsl4,glsl3,glsl1,builtins,defines,attributes,blocks,samplerTextures,"
       "samplers,textures,buffers,images,subpassInputs,descriptors')",
       ",4294967295,IShaderSource,IShaderSource,IShaderSource,IBuiltins,[],[],[],[],[],[],[],[],[],[]"},
  };
  for (const auto& [code, expected] : rows) EXPECT_EQ(str(code), expected) << code;
  EXPECT_TRUE(log.lines().empty());
}

// Writes and reads back one property per row; rows that fail list the binding that reports it.
TEST_F(ShadersTest, PropertyRoundTrips) {
  run(kReader);
  struct Row {
    std::string code;
    std::string expected;
    std::string failing;  // the setter's binding name when the write fails
  };
  const std::vector<Row> rows = {
      // unsigned numbers and enumerations (written unsigned, read back signed)
      {"var b = new jsb.IBlockInfo(); b.binding = -1; show(b.binding)", "4294967295", ""},
      {"b.stageFlags = 4294967295; show(b.stageFlags)", "-1", ""},
      {"b.binding = 2.9; show(b.binding)", "2", ""},
      {"b.binding = 4294967296; show(b.binding)", "0", ""},
      {"var h = new jsb.IShaderInfo(); h.hash = 7; show(h.hash)", "7", ""},
      {"var a = new jsb.IAttributeInfo(); a.isNormalized = 2; a.isInstanced = 0; rd(a, 'isNormalized,isInstanced')",
       "true,false", ""},
      {"a.isNormalized = null; show(a.isNormalized)", "false", ""},
      {"a.format = 44; a.stream = 3; a.location = 5; rd(a, 'format,stream,location')", "44,3,5", ""},
      // text
      {"b.name = 5; show(b.name)", "5", ""},
      {"b.name = 0.1; show(b.name)", "0.10000000000000001", ""},
      {"b.name = null; show(b.name)", "", ""},
      {"b.name = 'x'; b.name = true; show(b.name)", "", "js_qn_IBlockInfo_name_set"},
      {"var src = new jsb.IShaderSource(); src.vert = 'v'; src.frag = 'f'; rd(src, 'vert,frag')", "v,f", ""},
      // optional text
      {"src.compute = 1; show(src.compute)", "1", ""},
      {"src.compute = null; show(src.compute)", "undefined", ""},
      {"src.compute = true; typeof src.compute + ':' + src.compute", "string:", "js_qn_IShaderSource_compute_set"},
      {"var d = new jsb.IDefineInfo(); d.defaultVal = 5; show(d.defaultVal)", "5", ""},
      {"d.defaultVal = true; typeof d.defaultVal + ':' + d.defaultVal", "string:", "js_qn_IDefineInfo_defaultVal_set"},
      // optional lists
      {"d.range = [1, 2.7, -3]; show(d.range)", "[1 2 -3]", ""},
      {"d.range = null; show(d.range)", "undefined", ""},
      {"d.options = ['a', 'b']; d.defines = ['X']; rd(d, 'options,defines')", "[a b],[X]", ""},
      // string lists: a non-array fails and keeps the list; null empties it
      {"var bi = new jsb.IBuiltin(); bi.defines = ['A', 2]; show(bi.defines)", "[A 2]", ""},
      {"bi.defines = {a: 1}; show(bi.defines)", "[A 2]", "js_qn_IBuiltin_defines_set"},
      {"bi.defines = null; show(bi.defines)", "[]", ""},
      // graphics uniforms as block members
      {"b.members = [{name: 'u', type: 13, count: 2}]; var m = b.members[0]; m.constructor.name + ' ' + m.name + ' ' +"
       " m.type + ' ' + m.count",
       "Uniform u 13 2", ""},
  };
  for (const auto& row : rows) {
    clearLog();
    EXPECT_EQ(str(row.code), row.expected) << row.code;
    if (row.failing.empty()) {
      EXPECT_TRUE(lines().empty()) << row.code;
    } else {
      const Lines got = lines();
      const Lines expected = failure(row.failing);
      ASSERT_GE(got.size(), expected.size()) << row.code;
      // A list that refuses its value reports that first ("[warn] failed to convert to qnstd::vector").
      EXPECT_EQ(Lines(got.end() - static_cast<long>(expected.size()), got.end()), expected) << row.code;
    }
  }
  // "range" given a plain object fails and is left present and empty.
  clearLog();
  EXPECT_EQ(str("d.range = {a: 1}; show(d.range)"), "[]");
  EXPECT_EQ(lines(), cat({{"E/ [warn] failed to convert to qnstd::vector"}, failure("js_qn_IDefineInfo_range_set")}));
}

// The editor map (texts and flags) is replaced whole; statistics merge. A value that is not an
// object fails both: the editor is left present and empty (the optional rule), the statistics unchanged.
TEST_F(ShadersTest, EditorAndStatisticsMaps) {
  run(kReader);
  // A flag stays a flag; a value of another kind leaves its entry the empty text.
  EXPECT_EQ(str("var d = new jsb.IDefineInfo(); d.editor = {old: 'o'};"
                "d.editor = {s: 'txt', f: false, t: true, n: 3}; var e = d.editor;"
                "[typeof e.s, e.s, typeof e.f, e.f, e.t, typeof e.n, JSON.stringify(e.n), 'old' in e].join(' ')"),
            "string txt boolean false true string \"\" false");
  auto* define = static_cast<qn::IDefineInfo*>(native("d"));
  ASSERT_NE(define, nullptr);
  ASSERT_TRUE(define->editor.has_value());
  EXPECT_EQ(define->editor->at("t"), qn::DefineEditorValue(true));
  EXPECT_EQ(define->editor->at("s"), qn::DefineEditorValue(std::string("txt")));
  EXPECT_EQ(str("d.editor = null; show(d.editor)"), "undefined");
  EXPECT_EQ(str("var t = new jsb.IBuiltins(); t.statistics = {a: 1, b: 2}; t.statistics = {b: 5, c: 7.9};"
                "var st = t.statistics; [st.a, st.b, st.c].join(' ')"),
            "1 5 7");
  const std::vector<std::tuple<std::string, std::string, std::string>> refused = {
      {"d.editor = {k: 'v'}; d.editor = 5; JSON.stringify(d.editor)", "{}", "js_qn_IDefineInfo_editor_set"},
      {"t.statistics = 'x'; var st2 = t.statistics; [st2.a, st2.b, st2.c].join(' ')", "1 5 7",
       "js_qn_IBuiltins_statistics_set"},
  };
  for (const auto& [code, expected, binding] : refused) {
    clearLog();
    EXPECT_EQ(str(code), expected) << code;
    EXPECT_EQ(lines(), failure(binding)) << code;
  }
}

// Lists of records: every read is a new array of new owned copies; only assigning a whole array changes the
// record; assignment converts onto the records already there, adds defaults at the end, drops the rest.
TEST_F(ShadersTest, RecordListsAreCopiedBothWays) {
  run(kReader);
  EXPECT_EQ(str("var s = new jsb.IShaderInfo(); s.blocks = [{name: 'A', binding: 1}, {name: 'B'}, {name: 'C'}];"
                "var r1 = s.blocks, r2 = s.blocks; r1[0].name = 'changed';"
                "[r1 !== r2, r1[0] !== r2[0], r2[0].name, s.blocks[0].name, r1[0].constructor.name].join(' ')"),
            "true true A A IBlockInfo");
  // Two elements over three: names kept where the element lacks one, the third dropped; elements added at
  // the end start unbound, as a record script constructs (binding with all bits set).
  EXPECT_EQ(str("s.blocks = [{binding: 7}, {}]; s.blocks.map(function(b) { return b.name + b.binding; }).join(' ')"),
            "A7 B4294967295");
  EXPECT_EQ(str("s.blocks = [{}, {}, {}, {name: 'D'}]; s.blocks.map(function(b) { return b.name + b.binding; }).join(' ')"),
            "A7 B4294967295 4294967295 D4294967295");
  // Storage descriptors added from plain objects also start with no memory access.
  EXPECT_EQ(str("s.buffers = [{name: 'b'}]; s.images = [{name: 'i', binding: 2}];"
                "[s.buffers[0].binding, s.buffers[0].memoryAccess, s.images[0].binding, s.images[0].memoryAccess].join(' ')"),
            "4294967295 0 2 0");
  // Assigning the array just read leaves the list as it was.
  EXPECT_EQ(str("s.defines = [{name: 'USE_X', type: 'boolean'}]; var ds = s.defines; ds[0].name = 'tmp';"
                "s.defines = s.defines; s.defines[0].name + ' ' + ds[0].name"),
            "USE_X tmp");
  // An element that is not an object is reported with its index and left default; the rest converts.
  clearLog();
  EXPECT_EQ(str("s.samplerTextures = [{name: 'a'}, 'bad', {name: 'c'}];"
                "s.samplerTextures.map(function(t) { return t.name + ':' + t.binding; }).join(' ')"),
            "a:4294967295 :4294967295 c:4294967295");
  EXPECT_EQ(lines(), (Lines{"E/ vector N2qn19ISamplerTextureInfoE convert error at 1"}));
  // A non-array is refused and the list is unchanged; null empties it.
  clearLog();
  EXPECT_EQ(str("s.attributes = [{name: 'a_position'}]; s.attributes = {name: 'x'}; s.attributes[0].name"),
            "a_position");
  EXPECT_EQ(lines(), cat({{"E/ [warn] failed to convert to qnstd::vector"}, failure("js_qn_IShaderInfo_attributes_set")}));
  EXPECT_EQ(str("s.attributes = null; show(s.attributes)"), "[]");
  // Every list of a shader and of a descriptor group takes plain objects of its element class.
  const std::vector<std::tuple<std::string, std::string>> lists = {
      {"samplers", "ISamplerInfo"}, {"textures", "ITextureInfo"}, {"buffers", "IBufferInfo"},
      {"images", "IImageInfo"}, {"subpassInputs", "IInputAttachmentInfo"}, {"descriptors", "IDescriptorInfo"},
  };
  for (const auto& [prop, cls] : lists) {
    const std::string code = "s." + prop + " = [{rate: 2, set: 1, binding: 3}]; var e = s." + prop +
                             "[0]; e.constructor.name + ' ' + (e.binding !== undefined ? e.binding : e.rate)";
    EXPECT_EQ(str(code), cls + (prop == "descriptors" ? " 2" : " 3")) << prop;
  }
  EXPECT_EQ(str("var g = new jsb.IDescriptorInfo(); g.blocks = [{name: 'K'}]; g.buffers = [{name: 'B'}];"
                "g.samplers = [{name: 'S'}]; [g.blocks[0].name, g.buffers[0].name, g.samplers[0].name].join(' ')"),
            "K B S");
  // The descriptor group's struct converter sets what the object names and leaves the other lists.
  EXPECT_EQ(str("s.descriptors = [{rate: 1, blocks: [{name: 'K'}]}]; s.descriptors = [{rate: 3, samplers: [{}]}];"
                "var q = s.descriptors[0]; [q.rate, q.blocks.length, q.samplers.length].join(' ')"),
            "3 1 1");
  // An element copy stays readable after its array is dropped and the record is gone.
  EXPECT_EQ(str("var kept = (function() { var t = new jsb.IShaderInfo(); t.blocks = [{name: 'keep'}];"
                " return t.blocks[0]; })(); 'ok'"),
            "ok");
  collectAll();
  EXPECT_EQ(str("kept.name"), "keep");
}

// glsl4/glsl3/glsl1, builtins, globals and locals are views: found again while alive, writing through them
// changes the owner, and they keep the owner alive across a collection. "builtins" and "globals" share an
// address yet stay two objects told apart by class.
TEST_F(ShadersTest, RecordMembersAreViewsThatKeepTheirOwner) {
  run(kReader);
  EXPECT_EQ(str("var s = new jsb.IShaderInfo(); var g4 = s.glsl4; g4.vert = 'V';"
                "[g4 === s.glsl4, s.getSource('glsl4') === g4, s.glsl4.vert, s.glsl3 === s.glsl4].join(' ')"),
            "true true V false");
  EXPECT_EQ(str("var bs = s.builtins, gl = bs.globals;"
                "[bs === s.builtins, gl === bs.globals, gl !== bs, bs.constructor.name, gl.constructor.name].join(' ')"),
            "true true true IBuiltins IBuiltinInfo");
  EXPECT_EQ(str("gl.buffers = [{name: 'QNGlobal'}]; var again = s.builtins.globals.buffers;"
                "var l1 = gl.buffers, l2 = gl.buffers; again[0].name + ' ' + (l1 !== l2)"),
            "QNGlobal true");
  // Assigning a record property converts into the member: what the object names, the rest kept.
  EXPECT_EQ(str("s.glsl4.frag = 'F'; s.glsl4.compute = 'C'; s.glsl4 = {vert: 'V2'}; rd(g4, 'vert,frag,compute')"),
            "V2,F,C");
  EXPECT_EQ(str("var own = new jsb.IShaderSource(); own.vert = 'a'; s.glsl4 = own; rd(s.glsl4, 'vert,frag,compute')"),
            "a,,undefined");
  EXPECT_EQ(str("s.builtins.globals = {blocks: [{name: 'QNCamera'}]}; var gb = s.builtins.globals;"
                "gb.buffers[0].name + ' ' + gb.blocks[0].name"),
            "QNGlobal QNCamera");
  EXPECT_EQ(str("s.builtins = {locals: {images: [{name: 'I'}]}, statistics: {n: 2}}; var b2 = s.builtins;"
                "b2.locals.images[0].name + ' ' + b2.statistics.n + ' ' + b2.globals.blocks.length"),
            "I 2 1");
  // Views taken from a record nobody else holds keep it alive and readable.
  run("var views = (function() { var t = new jsb.IShaderInfo(); t.glsl1.vert = 'one'; t.builtins.locals.blocks ="
      " [{name: 'QNLocal'}]; return [t.glsl1, t.getSource('glsl1'), t.builtins.locals]; })();");
  collectAll();
  EXPECT_EQ(str("[views[0].vert, views[1] === views[0], views[2].blocks[0].name].join(' ')"), "one true QNLocal");
}

// getSource: the three version names give their member's view; any other text gives null; a value that
// is not text fails both forms (each naming the argument, no count line); a wrong count is reported.
TEST_F(ShadersTest, GetSourceForms) {
  run("var s = new jsb.IShaderInfo(); s.glsl1.vert = '1'; s.glsl3.vert = '3'; s.glsl4.vert = '4';");
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"s.getSource('glsl1').vert", "1"},     {"s.getSource('glsl3').vert", "3"},
      {"s.getSource('glsl4').vert", "4"},     {"String(s.getSource('glsl2'))", "null"},
      {"String(s.getSource('GLSL4'))", "null"}, {"String(s.getSource('glsl'))", "null"},
      {"String(s.getSource('glsl44'))", "null"}, {"String(s.getSource(' glsl4'))", "null"},
      {"String(s.getSource(4))", "null"},       {"String(s.getSource(undefined))", "null"},
  };
  for (const auto& [code, expected] : rows) {
    clearLog();
    EXPECT_EQ(str(code), expected) << code;
    EXPECT_TRUE(lines().empty()) << code;
  }
  clearLog();
  EXPECT_EQ(str("String(s.getSource(true))"), "undefined");
  EXPECT_EQ(lines(), (Lines{"jsb: ERROR: File bindings/auto/jsb_assets_auto: Line: #, Function: "
                            "js_qn_IShaderInfo_getSource__SWIG_0",
                            "Error processing arguments",
                            "jsb: ERROR: File bindings/auto/jsb_assets_auto: Line: #, Function: "
                            "js_qn_IShaderInfo_getSource__SWIG_1",
                            "Error processing arguments",
                            "E/ [ERROR] Failed to invoke js_qn_IShaderInfo_getSource"}));  // no count line: it was right
  clearLog();
  EXPECT_EQ(str("String(s.getSource())"), "undefined");
  EXPECT_EQ(lines(), (Lines{"[SE_ERROR]  (bindings/auto/jsb_assets_auto, #): wrong number of arguments: 0",
                            "E/ [ERROR] Failed to invoke js_qn_IShaderInfo_getSource"}));
  // On an object without a native record the call does nothing.
  clearLog();
  EXPECT_EQ(str("String(jsb.IShaderInfo.prototype.getSource.call({}, 'glsl4'))"), "undefined");
  EXPECT_TRUE(lines().empty());
}

// A record value takes a plain object field by field or a wrapper of its own class whole (extra script
// properties ignored); a wrapper of another class, or a value that is not an object, is refused.
TEST_F(ShadersTest, RecordValuesCheckTheirClass) {
  run(kReader);
  EXPECT_EQ(str("var s = new jsb.IShaderInfo(); var src = new jsb.IShaderSource(); src.vert = 'w'; src.frag = 'f';"
                "src.extra = 'ignored'; s.glsl3 = src; rd(s.glsl3, 'vert,frag') + ' ' + s.glsl3.extra"),
            "w,f undefined");
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"s.glsl3 = new jsb.IBuiltins()", "js_qn_IShaderInfo_glsl3_set"},
      {"s.glsl3 = 'text'", "js_qn_IShaderInfo_glsl3_set"},
      {"s.builtins = new jsb.IShaderSource()", "js_qn_IShaderInfo_builtins_set"},
      {"s.builtins.globals = 5", "js_qn_IBuiltins_globals_set"},
  };
  for (const auto& [code, binding] : refused) {
    clearLog();
    run(code);
    EXPECT_EQ(lines(), failure(binding)) << code;
  }
  EXPECT_EQ(str("rd(s.glsl3, 'vert,frag')"), "w,f");
  // A wrapper of another class inside a list is refused as that element; the others convert.
  clearLog();
  EXPECT_EQ(str("s.blocks = [new jsb.ISamplerInfo(), {name: 'ok'}]; s.blocks.map(function(b) { return b.name; }).join('|')"),
            "|ok");
  EXPECT_EQ(lines(), (Lines{"E/ vector N2qn10IBlockInfoE convert error at 0"}));
}

// Reading every property of a prototype (no native record) gives undefined and writing does nothing.
TEST_F(ShadersTest, ObjectsWithoutRecordStayQuiet) {
  const std::vector<std::string> classes = {"IBlockInfo",   "ISamplerTextureInfo", "ITextureInfo", "ISamplerInfo",
                                            "IBufferInfo",  "IImageInfo",          "IInputAttachmentInfo",
                                            "IAttributeInfo", "IDefineInfo",       "IBuiltin",     "IBuiltinInfo",
                                            "IBuiltins",    "IDescriptorInfo",     "IShaderSource", "IShaderInfo"};
  for (const auto& cls : classes) {
    clearLog();
    EXPECT_EQ(str("var p = Object.create(jsb." + cls + ".prototype); var names = Object.getOwnPropertyNames(jsb." + cls +
                  ".prototype).filter(function(n) { var d = Object.getOwnPropertyDescriptor(jsb." + cls +
                  ".prototype, n); return d.get; }); names.forEach(function(n) { p[n] = 1; });"
                  "names.every(function(n) { return p[n] === undefined; }) + ' ' + (names.length > 0)"),
              "true true")
        << cls;
    EXPECT_TRUE(lines().empty()) << cls;
  }
}

}  // namespace
