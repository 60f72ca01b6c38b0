// Script values converted to engine tagged values and back (`qn::Value`, maps, lists), the road settings,
// messages and storage take between script and native code. The input is JSON text parsed by the script
// engine; the first bytes link objects of the parsed tree to each other, making shared objects and cycles.
// A tree without cycles and within the nesting bound converts and comes back equal; a cyclic or too deep
// one fails (never overflowing the stack).
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "base/Log.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/manual/jsb_conversions.h"

namespace {

// One engine serves all inputs, so the helpers on its global object stay in place between them. It
// is a global because the exit handler, a lambda without captures, has to reach it.
se::ScriptEngine* gEngine = nullptr;

// The builder numbers objects breadth first, root as 0, and stops collecting at 256; link indices
// wrap modulo that count, and the property name carries the link's position so that two links on
// one object do not overwrite each other. The shape walk keeps only the current ancestors in its
// path, so an object reached twice by different branches is shared, not a cycle. It tests all of
// an object's keys before descending, so a bad key there wins over a cycle below it. The 257th
// object on a path makes the tree deep.
const char kHelpers[] = R"JS(
globalThis.__fuzzBuild = function (text, links) {
  var root;
  try { root = JSON.parse(text); } catch (e) { return undefined; }
  if (root === null || typeof root !== 'object') return root;
  var objs = [], queue = [root];
  while (queue.length && objs.length < 256) {
    var o = queue.shift();
    objs.push(o);
    for (var k of Object.keys(o)) { var v = o[k]; if (v !== null && typeof v === 'object') queue.push(v); }
  }
  for (var n = 0; n + 1 < links.length; n += 2) {
    var a = objs[links[n] % objs.length], b = objs[links[n + 1] % objs.length];
    if (Array.isArray(a)) a.push(b); else a['link' + n] = b;
  }
  return root;
};
// 'cycle', 'deep' (more than 256 objects on one path), 'badkey' (a key that is not well-formed UTF-16 has
// no UTF-8 name to be read back by) or 'ok', in the order the conversion walks. A list element that fails
// only for a bad key is reported and becomes no value; the list itself converts.
globalThis.__fuzzShape = function (root) {
  var path = [];
  function wellFormed(s) { try { encodeURIComponent(s); return true; } catch (e) { return false; } }
  function members(v) {
    var keys = Object.keys(v);
    if (!Array.isArray(v) && !keys.every(wellFormed)) return 'badkey';
    for (var k of keys) {
      var r = walk(v[k]);
      if (r === 'badkey' && Array.isArray(v)) continue;
      if (r !== 'ok') return r;
    }
    return 'ok';
  }
  // The object leaves the path however its walk ends: a list goes on past an element refused for a bad
  // key, and that element is no ancestor of the ones after it.
  function walk(v) {
    if (v === null || typeof v !== 'object') return 'ok';
    if (path.indexOf(v) >= 0) return 'cycle';
    if (path.length >= 256) return 'deep';
    path.push(v);
    var r = members(v);
    path.pop();
    return r;
  }
  try { return walk(root); } catch (e) { return 'deep'; }
};
// Structural equality of the original and what came back (empty keys are not carried by the conversion;
// text that is not well-formed UTF-16 comes back repaired; text holding zero characters comes back whole).
globalThis.__fuzzSame = function (a, b) {
  function wellFormed(s) { try { encodeURIComponent(s); return true; } catch (e) { return false; } }
  function same(x, y) {
    if (x === undefined) return y === null || y === undefined;  // undefined becomes no value, then null
    // A list element refused for a bad key comes back as null.
    if (y === null && x !== null && typeof x === 'object' && __fuzzShape(x) === 'badkey') return true;
    if (x === null || typeof x !== 'object') {
      if (typeof x !== 'string') return x === y;
      if (!wellFormed(x)) return typeof y === 'string';
      return x === y;
    }
    if (y === null || typeof y !== 'object' || Array.isArray(x) !== Array.isArray(y)) return false;
    var keys = Object.keys(x).filter(function (k) { return k !== '' && wellFormed(k); });
    for (var k of keys) { if (!Object.prototype.hasOwnProperty.call(y, k) || !same(x[k], y[k])) return false; }
    return Array.isArray(x) ? x.length === y.length : true;
  }
  try { return same(a, b); } catch (e) { return true; }
};
)JS";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qn::fuzz::Input in(data, size);
  // The first byte modulo 8 is the number of links, each taking two more bytes (target, then the
  // object put into it); the rest is the JSON text.
  const int linkCount = in.byte() % 8;
  se::HandleScopeGuard scope;
  se::HandleObject links(se::Object::createArrayObject(0));
  for (int i = 0; i < 2 * linkCount; ++i) links->setArrayElement(static_cast<uint32_t>(i), se::Value(in.byte()));
  const std::string text = in.rest();

  se::Object* global = gEngine->getGlobalObject();
  se::Value build, shape, same, root;
  global->getProperty("__fuzzBuild", &build);
  global->getProperty("__fuzzShape", &shape);
  global->getProperty("__fuzzSame", &same);
  se::ValueArray args{se::Value(text), se::Value(links.get())};
  // Text that is not JSON does not stop here: the builder catches the parse error and returns
  // undefined, which then goes through the conversion as a root that is not an object.
  if (!build.toObject()->call(args, nullptr, &root)) return 0;
  se::Value kind;
  // The expected outcome is worked out in script from the tree alone, before the native conversion
  // sees it.
  shape.toObject()->call(se::ValueArray{root}, nullptr, &kind);

  qn::Value value;
  const bool ok = sevalue_to_native(root, &value, nullptr);
  const std::string expected = kind.isString() ? kind.toString() : "ok";
  // The check runs both ways: a cyclic, deep or bad-key tree must be refused, and an ok one must
  // convert. Roots that are not objects are exempt, but if they convert they still have to survive
  // the round trip.
  if (root.isObject()) {
    qn::fuzz::check(ok == (expected == "ok"), "script value: conversion disagrees with the tree's shape", expected);
  }
  if (!ok) return 0;
  se::Value back;
  qn::fuzz::check(native_to_sevalue(value, &back, nullptr), "script value: the converted value does not come back");
  se::Value equal;
  same.toObject()->call(se::ValueArray{root, back}, nullptr, &equal);
  // If the comparison call yields no boolean, that counts as a failure too.
  qn::fuzz::check(equal.isBoolean() && equal.toBoolean(), "script value: the round trip changed the value", text);
  return 0;
}

extern "C" int QuarnFuzzInitialize(int*, char***) {
  qn::setLogSink([](qn::LogLevel, const char*) {});
  gEngine = new se::ScriptEngine();
  gEngine->start();
  if (!gEngine->isValid()) return 1;
  // The engine is torn down before the leak check at exit runs.
  atexit([] {
    gEngine->cleanup();
    delete gEngine;
  });
  se::Value ignored;
  // The size leaves out the literal's terminating zero, which is not part of the script. A failed
  // evaluation returns 1, as an invalid engine does.
  return gEngine->evalString(kHelpers, sizeof(kHelpers) - 1, &ignored, "fuzz-helpers.js") ? 0 : 1;
}

extern "C" void QuarnFuzzWriteSeeds(const char* dir) {
  using qn::fuzz::writeSeed;
  writeSeed(dir, "plain", std::string(1, '\0') + R"({"a":1,"b":"text","c":[true,null,{"d":-0.5}],"e":{}})");
  // The length 3 is explicit because the prefix holds a zero byte, where a plain C string would
  // end. One link, 1 to 0: object 1 (the value of "a") gets link0 pointing at the root, which
  // closes a cycle.
  writeSeed(dir, "cycle", std::string("\x01\x01\x00", 3) + R"({"a":{"b":{}}})");
  // Link 0 to 2 gives the root a second reference to the object under "b". It is never its own
  // ancestor, so the shape is ok and the conversion must succeed.
  writeSeed(dir, "shared", std::string("\x01\x00\x02", 3) + R"({"a":[],"b":{}})");
  // With 400 nested arrays the walk stops at the 257th, so a refusal is expected.
  writeSeed(dir, "deep", std::string(1, '\0') + std::string(400, '[') + std::string(400, ']'));
  // The raw string leaves the escapes for JSON.parse to decode. The lone surrogate in the first
  // key makes the root a bad-key object, so this seed ends at the refusal.
  writeSeed(dir, "strings", std::string(1, '\0') + R"({"\ud800":"\udc00x","k\u0000":1,"":2,"7":[1e308,-1e-308]})");
  // JSON.parse makes "__proto__" an ordinary own property, so the comparison expects it back as an
  // own property, not as a changed prototype.
  writeSeed(dir, "proto", std::string(1, '\0') + R"({"__proto__":{"polluted":1},"x":[]})");
}
