// The engine-core module's canvas, file, property-list and device members as a game script uses them,
// with the whole module list registered.
function lines() {
  return __takeLog().map(function(l) { return l.replace(/\n+$/, '').replace(/Line: \d+/, 'Line: #').replace(/, \d+\)/, ', #)'); });
}
__takeLog();

// Drawing with attribute objects; the pixels come back through the buffer callback.
var ctx = new jsb.CanvasRenderingContext2D(16, 8);
var calls = 0, self = null, size = 0;
ctx._setCanvasBufferUpdatedCallback(function(px) { calls++; self = this; size = px.length; });
ctx.fillRect(0, 0, 16, 8, {fillStyle: '#00ff00'});
ctx.fillText('a', 1, 1, undefined, {font: '6px Arial', fillStyle: '#ff0000'});
var box = ctx.measureText('a', {});
ctx.fetchData();
checkEq(calls, 1, 'one buffer update');
check(self === ctx, 'the context is this');
checkEq(size, 16 * 8 * 4, 'RGBA bytes');
checkEq(box.type, 6, 'a size');
checkEq(ctx._font, '6px Arial', 'the font stays set');
ctx._setCanvasBufferUpdatedCallback(null);
ctx.fetchData();
checkEq(calls, 1, 'no callback once removed');
checkEq(lines().length, 0, 'nothing logged');

// A refused call names itself and where script called it.
ctx.fillRect(0, 0, 1, 1);
checkEq(lines().join('|'),
        '[SE_ERROR]  (bindings/manual/jsb_quarn_manual, #): wrong number of arguments: 4, was expecting 5 ' +
            '(called at core_module2.test.js:27:5)|' +
            'E/ [ERROR] Failed to invoke js_engine_CanvasRenderingContext2D_fillRect',
        'count line');

// Property lists, packed colours and views on math values.
var level = jsb.PlistParser.getInstance().parse(
    '<plist><dict><key>n</key><integer>2</integer><key>s</key><string>a"b</string></dict></plist>');
checkEq(JSON.stringify(level), '{"n":2,"s":"a\\"b"}', 'escaped string');
checkEq(new jsb.Color(1, 2, 3, 4)._val, 0x04030201, 'packed colour');
var q = new jsb.Quat(0, 0, 0, 1);
checkEq(new Float32Array(q.underlyingData())[3], 1, 'quat w through its view');

// Files under the writable path.
var fu = jsb.FileUtils.getInstance();
var dir = fu.getWritablePath() + 'core2-js/';
fu.createDirectory(dir + 'a');
fu.writeStringToFile('x', dir + 'a/one.txt');
var list = ['stale', 'stale', 'stale', 'stale'];
fu.listFilesRecursively(dir, list);
checkEq(list.length, 2, 'listing replaces the array');
check(fu.removeDirectory(dir), 'removed');
checkEq(jsb.Device.getDeviceMotionValue(), jsb.Device.getDeviceMotionValue(), 'one motion array');
