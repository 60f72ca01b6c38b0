// The engine-core classes on "jsb" as a game script uses them: construction forms by count, the lines a
// refused form prints, the object base's properties and two-step destruction, the data holder.
function lines() {
  // Source lines vary with the code: compare without them.
  return __takeLog().map(function(l) { return l.replace(/\n+$/, '').replace(/ \(called at .*\)$/, '')
      .replace(/^(Error processing arguments): argument \d+ must be .*$/, '$1')
      .replace(/Line: \d+/, 'Line: #').replace(/, \d+\)/, ', #)'); });
}
function failure(name) {
  return ['jsb: ERROR: File bindings/auto/jsb_quarn_auto: Line: #, Function: ' + name, 'Error processing arguments'];
}
function illegal(cls, ctor) {
  return ['[SE_ERROR]  (bindings/auto/jsb_quarn_auto, #): Illegal arguments for construction of ' + cls,
          'E/ [ERROR] Failed to invoke ' + ctor];
}
function converter(message) {
  return ['jsb: ERROR: File bindings/manual/jsb_conversions: Line: #, Function: sevalue_to_native', message];
}
__takeLog();

// Every class is a constructor on jsb, in registration order, marked as native.
checkEq(['Vec2', 'Color', 'Vec3', 'Vec4', 'Mat3', 'Mat4', 'Quat', 'QNObject', 'JSBNativeDataHolder']
            .filter(function(n) { return typeof jsb[n] === 'function' && jsb[n].__isJSB === true; }).length, 9,
        'the nine classes');

const rows = [
  // [make, class, expected lines]
  [function() { return new jsb.Vec2(); }, jsb.Vec2, []],
  [function() { return new jsb.Vec2(1, '2'); }, jsb.Vec2, []],
  [function() { return new jsb.Vec2(new Float32Array([1, 2])); }, jsb.Vec2, []],
  [function() { return new jsb.Vec2({x: 1, y: 2}); }, jsb.Vec2, failure('js_new_qn_Vec2__SWIG_2')],
  [function() { return new jsb.Vec3(1, 2); }, jsb.Vec3,
   converter('Convert parameter to Vec3 failed!').concat(failure('js_new_qn_Vec3__SWIG_3'),
                                                         illegal('Vec3', 'js_new_qn_Vec3'))],
  [function() { return new jsb.Vec4(1, 2, 3); }, jsb.Vec4, illegal('Vec4', 'js_new_qn_Vec4')],
  [function() { return new jsb.Color(1, 2, 3); }, jsb.Color, illegal('Color', 'js_new_qn_Color')],
  [function() { return new jsb.Color('0'); }, jsb.Color, failure('js_new_qn_Color__SWIG_2')],
  [function() { return new jsb.Color('zero'); }, jsb.Color,
   failure('js_new_qn_Color__SWIG_2').concat(failure('js_new_qn_Color__SWIG_3'), illegal('Color', 'js_new_qn_Color'))],
  [function() { return new jsb.Mat3(new jsb.Mat3()); }, jsb.Mat3, failure('js_new_qn_Mat3__SWIG_2')],
  [function() { return new jsb.Mat4(new Float32Array(15)); }, jsb.Mat4, failure('js_new_qn_Mat4__SWIG_2')],
  [function() { return new jsb.Quat({x: 0, y: 1, z: 0}, 1); }, jsb.Quat, []],
  [function() { return new jsb.Quat(new jsb.Quat()); }, jsb.Quat,
   failure('js_new_qn_Quaternion__SWIG_2').concat(converter('Convert parameter to Matrix4 failed!'),
                                                  failure('js_new_qn_Quaternion__SWIG_3'),
                                                  illegal('Quat', 'js_new_qn_Quaternion'))],
];
rows.forEach(function(row, i) {
  const made = row[0]();
  check(made instanceof row[1], 'row ' + i + ': an instance either way');
  checkEq(JSON.stringify(lines()), JSON.stringify(row[2]), 'row ' + i + ' lines');
});

// The object base: fields and accessors reach the same native object.
const o = new jsb.QNObject('first');
checkEq(o.name, 'first');
o._name = 'second';
checkEq(o.name, 'second', 'the field and the accessor are one name');
o.name = true;
checkEq(o.name, 'second', 'a refused value leaves the name');
checkEq(JSON.stringify(lines()), JSON.stringify(failure('js_qn_QNObject_name_set').concat(
    ['E/ [ERROR] Failed to invoke js_qn_QNObject_name_set'])));
o._name = {};
checkEq(o.name, '', 'a refused value empties the field');
lines();
const flags = new jsb.QNObject();
flags._objFlags = 1;
flags.hideFlags = 0xFFFF;
checkEq(flags._objFlags, 0x619);
checkEq(flags.hideFlags, 0x618);
flags._objFlags = 0x80000000;
checkEq(flags._objFlags, -2147483648, 'read back as a signed number');
checkEq(String(new jsb.QNObject(42).name), '42');
checkEq(new jsb.QNObject().toString(), '');

const q = new jsb.QNObject('queued');
checkEq(q._destroy(), true);
checkEq(q._destroy(), true, 'queued once, true again');
checkEq(q.isValid, true, 'valid until the deferred step');
jsb.QNObject.deferredDestroy();
checkEq(q.isValid, false);
q.isValid = true;
checkEq(q.isValid, false, 'read-only');
checkEq(JSON.stringify(lines()), '[]');
q._destroyImmediate();
check(lines().join().indexOf('5000') >= 0, 'a second destruction is reported');

// A member of one class on another class's object does nothing.
const v = new jsb.Vec3(1, 2, 3);
checkEq(jsb.QNObject.prototype.destruct.call(v), undefined);
checkEq(Object.getOwnPropertyDescriptor(jsb.QNObject.prototype, 'name').get.call(v), undefined);
checkEq(JSON.stringify(lines()), '[]');

// The data holder over script memory: the bytes are read, nothing of them is freed.
const bytes = new Uint8Array([1, 2, 3, 4]);
const holder = new jsb.JSBNativeDataHolder(bytes);
check(new jsb.Color(holder) instanceof jsb.Color);
checkEq(JSON.stringify(lines()), '[]', 'four bytes make a colour');
holder.destroy();
holder.destroy();
checkEq(Array.from(bytes).join(), '1,2,3,4', 'the script bytes are untouched');
new jsb.Color(holder);
checkEq(lines()[1], 'Error processing arguments', 'a destroyed holder lends nothing');
new jsb.JSBNativeDataHolder(1, 2);
checkEq(JSON.stringify(lines()), JSON.stringify(illegal('JSBNativeDataHolder', 'js_new_qn_JSBNativeDataHolder')));
