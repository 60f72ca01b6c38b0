// The sweep of the whole script API, run as a game's main.js by tests/bindings/auto/api_sweep_run_test.cpp,
// which puts the binding tables before it as `__sweepTable` (rows of [class, kind, member]) and the members to
// leave alone as `__sweepSkip` (["Class.member" or "Class.*", reason]).
//
// Every member of every class found in the script namespaces is called with hostile values (wrong types,
// missing and extra arguments, NaN, +-1e308, 2^53+1, BigInt, Proxy, null-prototype objects, huge lengths), on
// a live instance, on a foreign receiver, on an object without a native side and on a destroyed instance. The
// work is spread over frames with script objects made between the calls, so V8 collects wrappers on its own
// the way a running game does. After every slice the live objects made earlier are read again: a getter that
// answers undefined for one of them is a fault. The last line counts what was done:
// "sweep: done <calls> calls <members> members <classes> classes <misses> misses <watched> watched".
(function () {
  'use strict';
  var namespaces = ['jsb', 'gfx', 'nr', 'ns', 'render', 'n2d', 'middleware', 'spine'];
  var skip = {};
  __sweepSkip.forEach(function (s) { skip[s[0]] = s[1]; });

  // Classes by script name: every constructor of that name in the namespaces.
  function classesNamed(name) {
    var found = [];
    namespaces.forEach(function (ns) {
      var o = globalThis[ns];
      if (!o) return;
      var c;
      try { c = o[name]; } catch (e) { return; }
      if (typeof c === 'function' && c.prototype && found.indexOf(c) < 0) found.push(c);
    });
    return found;
  }

  var hostile = (function () {
    var trap = new Proxy({}, {
      get: function () { throw new Error('proxy get'); },
      has: function () { throw new Error('proxy has'); },
      ownKeys: function () { throw new Error('proxy keys'); },
      getOwnPropertyDescriptor: function () { throw new Error('proxy descriptor'); }
    });
    var bare = Object.create(null);
    bare.x = 1;
    var values = [undefined, null, true, 0, -0, NaN, Infinity, -Infinity, -1, 1e308, -1e308, 9007199254740993,
                  4294967295, 4294967296, -2147483649, 0.5, 10n, -(2n ** 70n), '', 'x', '12px', '\u0000',
                  {}, [], [null], [undefined, 1], bare, trap, {length: 4294967295}, {length: -1},
                  new Array(3), function () {}, new ArrayBuffer(0), new Uint8Array(3), new Float32Array(2),
                  Symbol('s')];
    return values;
  })();
  function describe(v) {
    try {
      if (typeof v === 'symbol') return 'symbol';
      if (typeof v === 'bigint') return v + 'n';
      if (v === null) return 'null';
      if (typeof v === 'object' || typeof v === 'function') return Object.prototype.toString.call(v);
      return String(v);
    } catch (e) {
      return '?';
    }
  }

  // A live instance of c, made with the first argument list its constructor takes; null when none does.
  var device = null;
  try { device = gfx.DeviceManager.create(); } catch (e) {}
  function instanceOf(c) {
    var tries = [[], [device], ['n'], [0], [0, 0], [{}]];
    for (var i = 0; i < tries.length; ++i) {
      try {
        var o = Reflect.construct(c, tries[i]);
        if (o !== null && typeof o === 'object') return o;
      } catch (e) {}
    }
    return null;
  }

  // Objects kept alive for the whole sweep and read again after every slice: their class, a getter whose
  // value is a wrapped object, and what it must stay an instance of.
  var watched = [];
  function watch(obj, getter) {
    var v;
    try { v = obj[getter]; } catch (e) { return; }
    if (v === null || typeof v !== 'object') return;
    var proto = Object.getPrototypeOf(v);
    if (proto === null || proto === Object.prototype || proto === Array.prototype) return;
    if (watched.length < 200) watched.push({obj: obj, getter: getter, proto: proto});
  }
  var misses = 0, firstMiss = '';
  function checkWatched() {
    for (var i = 0; i < watched.length; ++i) {
      var w = watched[i], v;
      try { v = w.obj[w.getter]; } catch (e) { v = e; }
      if (v === undefined || v === null || Object.getPrototypeOf(v) !== w.proto) {
        ++misses;
        if (firstMiss === '') firstMiss = w.getter + ' -> ' + describe(v);
      }
    }
  }

  // The work: one item per (class, member).
  var items = [];
  var classes = 0, seen = {};
  __sweepTable.forEach(function (row) {
    var cls = row[0], kind = row[1], member = row[2];
    if (kind === 'finalizer') return;
    if (kind === 'path') {
      // A hand-written member named by its script path: "ns.Class.prototype.member" or "ns.function".
      var parts = member.split('.');
      if (skip[member] !== undefined) return;
      if (parts.length === 4 && parts[2] === 'prototype') {
        cls = parts[1];
        member = parts[3];
        kind = 'function';
      } else if (parts.length === 2 && globalThis[parts[0]]) {
        items.push({cls: parts[0], c: globalThis[parts[0]], kind: 'static', member: parts[1]});
        return;
      } else if (parts.length === 3) {
        cls = parts[1];
        member = parts[2];
        kind = 'static';
      } else {
        return;
      }
    }
    if (skip[cls + '.*'] !== undefined || skip[cls + '.' + member] !== undefined) return;
    var found = classesNamed(cls);
    found.forEach(function (c) {
      if (!seen[cls]) { seen[cls] = true; ++classes; }
      items.push({cls: cls, c: c, kind: kind, member: member});
    });
  });

  // The namespaces' own functions that are not classes (jsb.garbageCollect, spine.initSkeletonData, ...).
  namespaces.forEach(function (ns) {
    var o = globalThis[ns];
    if (!o) return;
    Object.getOwnPropertyNames(o).forEach(function (k) {
      var d = Object.getOwnPropertyDescriptor(o, k);
      if (!d || typeof d.value !== 'function' || skip[ns + '.' + k] !== undefined) return;
      var proto = d.value.prototype;
      if (proto && Object.getOwnPropertyNames(proto).length > 1) return;  // a class: swept by its rows
      items.push({cls: ns, c: o, kind: 'static', member: k});
    });
  });

  var calls = 0;
  function attempt(fn) {
    ++calls;
    try { fn(); } catch (e) {}
  }
  function argLists() {
    var lists = [[]];
    hostile.forEach(function (v) { lists.push([v]); });
    hostile.forEach(function (v, i) { lists.push([v, hostile[(i * 7 + 3) % hostile.length]]); });
    lists.push([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]);
    lists.push([device, device, device]);
    return lists;
  }
  var lists = argLists();
  var foreign = [{}, Object.create(null), new jsb.Vec3(1, 2, 3)];

  function sweepItem(it) {
    var c = it.c, m = it.member;
    var live = instanceOf(c);
    var bare = null;
    try { bare = Object.create(c.prototype); } catch (e) {}
    var receivers = foreign.concat([bare]);
    if (live !== null) receivers.unshift(live);
    if (it.kind === 'constructor') {
      lists.forEach(function (args) { attempt(function () { Reflect.construct(c, args); }); });
      return;
    }
    if (it.kind === 'static') {
      var sf = c[m];
      if (typeof sf !== 'function') return;
      lists.forEach(function (args) { attempt(function () { sf.apply(c, args); }); });
      return;
    }
    var d = null;
    for (var p = c.prototype; p !== null && d === null; p = Object.getPrototypeOf(p)) {
      d = Object.getOwnPropertyDescriptor(p, m) || null;
    }
    if (d === null) return;
    if (it.kind === 'getter' && typeof d.get === 'function') {
      receivers.forEach(function (r) { attempt(function () { d.get.call(r); }); });
      if (live !== null) watch(live, m);
    } else if (it.kind === 'setter' && typeof d.set === 'function') {
      receivers.forEach(function (r) {
        hostile.forEach(function (v) { attempt(function () { d.set.call(r, v); }); });
      });
    } else if (typeof d.value === 'function') {
      var f = d.value;
      receivers.forEach(function (r, i) {
        // The live receiver gets every argument list, the others a few.
        var mine = i === 0 && live !== null ? lists : lists.slice(0, 4);
        mine.forEach(function (args) { attempt(function () { f.apply(r, args); }); });
      });
    }
    // The same member on a destroyed instance.
    var dead = instanceOf(c);
    if (dead !== null && typeof dead.destroy === 'function' && m !== 'destroy') {
      attempt(function () { dead.destroy(); });
      if (it.kind === 'getter' && typeof d.get === 'function') attempt(function () { d.get.call(dead); });
      if (it.kind === 'setter' && typeof d.set === 'function') attempt(function () { d.set.call(dead, 1); });
      if (typeof d.value === 'function') {
        lists.slice(0, 6).forEach(function (args) { attempt(function () { d.value.apply(dead, args); }); });
      }
    }
  }

  var next = 0, members = 0, perFrame = 40;
  globalThis.gameTick = function () {
    if (next >= items.length) return;
    var end = Math.min(items.length, next + perFrame);
    for (; next < end; ++next) {
      if (globalThis.__sweepTrace) console.info('sweep: at ' + items[next].cls + '.' + items[next].member);
      sweepItem(items[next]);
      ++members;
      // Allocation pressure between members: script objects that die young.
      for (var k = 0; k < 50; ++k) new jsb.Node('p');
      checkWatched();
    }
    if (next >= items.length) {
      checkWatched();
      console.info('sweep: done ' + calls + ' calls ' + members + ' members ' + classes + ' classes ' + misses +
                   ' misses ' + watched.length + ' watched' + (firstMiss === '' ? '' : ' first ' + firstMiss));
      __close();
    }
  };
  jsb.onClose = function () { __exit(); };
  console.info('sweep: start ' + items.length + ' members');
})();
