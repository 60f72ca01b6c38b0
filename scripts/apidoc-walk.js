// The walk behind the API reference (scripts/apidoc runs it as a bundle's main.js under `quarn run`): every
// namespace object, class, constructor, member and global the running program offers a game, as one
// "apidoc: {json}" line each. Types come from the program's own signature dump (--api-dump).
(function () {
  'use strict';
  var namespaces = ['jsb', 'gfx', 'nr', 'render', 'ns', 'n2d', 'middleware', 'spine'];
  // What the script language itself defines on the global object (not the program's).
  var standard = ['globalThis', 'Object', 'Function', 'Array', 'Number', 'parseFloat', 'parseInt', 'Infinity',
    'NaN', 'undefined', 'Boolean', 'String', 'Symbol', 'Date', 'Promise', 'RegExp', 'Error', 'AggregateError',
    'EvalError', 'RangeError', 'ReferenceError', 'SyntaxError', 'TypeError', 'URIError', 'JSON', 'Math', 'Intl',
    'ArrayBuffer', 'Uint8Array', 'Int8Array', 'Uint16Array', 'Int16Array', 'Uint32Array', 'Int32Array',
    'Float32Array', 'Float64Array', 'Uint8ClampedArray', 'BigUint64Array', 'BigInt64Array', 'DataView', 'Map',
    'BigInt', 'Set', 'WeakMap', 'WeakSet', 'Proxy', 'Reflect', 'FinalizationRegistry', 'WeakRef', 'decodeURI',
    'decodeURIComponent', 'encodeURI', 'encodeURIComponent', 'escape', 'unescape', 'eval', 'isFinite', 'isNaN',
    'SharedArrayBuffer', 'Atomics', 'WebAssembly'];
  // Names the walk's own bundle leaves on the global object.
  var ours = ['window'];
  // One short line each: the program's log cuts long lines.
  function emit(o) { console.info('apidoc: ' + JSON.stringify(o)); }
  function emitMembers(owner, where, list) {
    list.forEach(function (m) {
      m.what = 'member';
      m.owner = owner;
      m.where = where;
      emit(m);
    });
  }
  // A class: a function with members on its prototype, or with static members of its own (jsb.AudioEngine).
  var plainStatics = ['length', 'name', 'prototype', 'arguments', 'caller'];
  function isClass(v) {
    if (typeof v !== 'function') return false;
    if (v.prototype !== undefined && Object.getOwnPropertyNames(v.prototype).length > 1) return true;
    return Object.getOwnPropertyNames(v).some(function (k) { return plainStatics.indexOf(k) < 0; });
  }
  function valueKind(v) {
    if (v === null) return 'null';
    if (Array.isArray(v)) return 'array';
    return typeof v;
  }
  // Members of one prototype or constructor, own properties only (inherited ones belong to the parent).
  function members(o, skip) {
    var out = [];
    Object.getOwnPropertyNames(o).sort().forEach(function (k) {
      if (skip.indexOf(k) >= 0) return;
      var d = Object.getOwnPropertyDescriptor(o, k);
      if (d.get || d.set) {
        out.push({name: k, kind: 'property', get: !!d.get, set: !!d.set});
      } else if (typeof d.value === 'function' && !isClass(d.value)) {
        out.push({name: k, kind: 'function', length: d.value.length});
      } else if (!isClass(d.value)) {
        var m = {name: k, kind: 'value', type: valueKind(d.value), writable: !!d.writable};
        if (typeof d.value === 'number' || typeof d.value === 'boolean' || typeof d.value === 'string') {
          m.value = d.value;
        }
        out.push(m);
      }
    });
    return out;
  }
  var named = new Map();
  function parentName(c) {
    var p = Object.getPrototypeOf(c.prototype);
    if (p === null || p === Object.prototype) return '';
    return named.get(p.constructor) || (p.constructor && p.constructor.name) || '';
  }
  function walkClass(ns, path, c, depth) {
    var id = (ns ? ns + '.' : '') + path;
    emit({what: 'class', ns: ns, name: path, id: id, parent: parentName(c)});
    emitMembers(id, 'instance', c.prototype !== undefined ? members(c.prototype, ['constructor']) : []);
    emitMembers(id, 'static', members(c, plainStatics.concat(['__isJSB'])));
    if (depth > 2) return;
    Object.getOwnPropertyNames(c).sort().forEach(function (k) {
      var d = Object.getOwnPropertyDescriptor(c, k);
      if (d.value !== undefined && isClass(d.value)) walkClass(ns, path + '.' + k, d.value, depth + 1);
    });
  }
  function nameClasses(ns, o, prefix, depth) {
    Object.getOwnPropertyNames(o).forEach(function (k) {
      var d = Object.getOwnPropertyDescriptor(o, k);
      if (d.value !== undefined && isClass(d.value)) {
        if (!named.has(d.value)) named.set(d.value, (ns ? ns + '.' : '') + prefix + k);
        if (depth < 2) nameClasses(ns, d.value, prefix + k + '.', depth + 1);
      }
    });
  }
  namespaces.forEach(function (ns) { if (globalThis[ns]) nameClasses(ns, globalThis[ns], '', 0); });
  namespaces.forEach(function (ns) {
    var o = globalThis[ns];
    if (o === undefined || o === null) return;
    emit({what: 'namespace', ns: ns});
    emitMembers(ns, 'static', members(o, []));
    Object.getOwnPropertyNames(o).sort().forEach(function (k) {
      var d = Object.getOwnPropertyDescriptor(o, k);
      if (d.value !== undefined && isClass(d.value)) walkClass(ns, k, d.value, 0);
    });
  });
  var globals = Object.getOwnPropertyNames(globalThis).filter(function (k) {
    return standard.indexOf(k) < 0 && namespaces.indexOf(k) < 0 && ours.indexOf(k) < 0;
  }).sort();
  emit({what: 'namespace', ns: ''});
  emitMembers('', 'static', members(globalThis, standard.concat(namespaces, ours)));
  globals.forEach(function (k) {
    var d = Object.getOwnPropertyDescriptor(globalThis, k);
    if (d.value !== undefined && isClass(d.value)) walkClass('', k, d.value, 0);
  });
  emit({what: 'end'});
})();
