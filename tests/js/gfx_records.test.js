// The graphics description records on "gfx" as a game script uses them: defaults, the field rules, "copy"
// from records and plain objects, nested records as live views, the rectangle's plain-object answer.
function lines() {
  return __takeLog().map(function(l) { return l.replace(/\n+$/, '').replace(/ \(called at .*\)$/, '')
      .replace(/^(Error processing arguments): argument \d+ must be .*$/, '$1')
      .replace(/Line: \d+/, 'Line: #').replace(/, \d+\)/, ', #)'); });
}
function failure(name) {
  return ['jsb: ERROR: File bindings/auto/jsb_gfx_auto: Line: #, Function: ' + name, 'Error processing arguments',
          'E/ [ERROR] Failed to invoke ' + name];
}
__takeLog();

// Every record class is a native constructor.
['Size', 'Offset', 'Rect', 'Extent', 'TextureSubresLayers', 'TextureSubresRange', 'TextureCopy', 'TextureBlit',
 'BufferTextureCopy', 'Viewport', 'Color'].forEach(function(n) {
  check(typeof gfx[n] === 'function' && gfx[n].__isJSB === true, n + ' is a record class');
});

// [class, field, assigned, read back, refused]
const rows = [
  ['Size', 'x', -1, 4294967295, false],
  ['Size', 'y', 4294967296, 0, false],
  ['Size', 'z', '12abc', 12, false],
  ['Size', 'x', 7n, 7, false],
  ['Size', 'x', 'abc', 3, true],
  ['Offset', 'x', -2.9, -2, false],
  ['Offset', 'y', 3000000000, 2147483647, false],
  ['Extent', 'width', -1, 4294967295, false],
  ['Viewport', 'minDepth', 0.1, 0.10000000149011612, false],
  ['Viewport', 'left', null, 0, false],
  ['Color', 'w', true, 1, false],
  ['Color', 'x', 'half', 3, true],
];
rows.forEach(function(r, i) {
  const rec = new gfx[r[0]]();
  rec[r[1]] = 3;
  lines();
  rec[r[1]] = r[2];
  checkEq(rec[r[1]], r[3], 'row ' + i + ' read back');
  checkEq(JSON.stringify(lines()), JSON.stringify(r[4] ? failure('js_qn_gfx_' + r[0] + '_' + r[1] + '_set') : []),
          'row ' + i + ' lines');
});

// "copy" returns the record itself; absent properties take the defaults.
const e = new gfx.Extent();
e.width = 10;
checkEq(e.copy({height: 4}), e, 'copy returns this');
checkEq([e.width, e.height, e.depth].join(','), '0,4,1', 'absent properties take the defaults');
checkEq(e.copy(new gfx.Size()), undefined, 'another class is refused');
checkEq(JSON.stringify(lines()), JSON.stringify(failure('js_qn_gfx_Extent_copy')));
checkEq(e.height, 4, 'a refused copy changes nothing');

// Nested records are live views of their parent.
const blit = new gfx.TextureBlit();
const dst = blit.dstExtent;
check(dst === blit.dstExtent, 'the same view on every read');
dst.width = 256;
const copy = new gfx.TextureBlit();
copy.copy(blit);
checkEq(copy.dstExtent.width, 256, 'written through the view into the parent');
blit.srcSubres = {layerCount: 6};
checkEq(blit.srcSubres.layerCount, 6);
checkEq(blit.srcSubres.mipLevel, 0);
check(blit.srcSubres !== blit, 'a nested record at the parent address is its own object');

// The rectangle answers with a plain object.
const rect = new gfx.Rect();
const answer = rect.copy({x: -4, y: 2, width: 8, height: 9});
check(!(answer instanceof gfx.Rect), 'a plain object');
checkEq(JSON.stringify(answer), '{"x":-4,"y":2,"width":8,"height":9}');
checkEq(rect.width, 8);
lines();
