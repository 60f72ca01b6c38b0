// Quads made by jsb.MeshUtils.createMesh from positions and indices given in every element type of typed array
// (and as plain arrays), one quad a cell of a grid, drawn flat white on black through an orthographic camera of
// one unit a pixel. cases.js, written by the test: `cases` (the positions' and the indices' kind of each quad,
// in grid order) and `grid` (columns, cell size, the quad's inset and size in pixels).
const rig = requireModule('rig');
const { cases, grid } = requireModule('cases');
const say = (text) => console.info('typed-lists: ' + text);
const r = rig.start([0, 0, 0]);
rig.flatEffect();
const win = r.root.mainWindow;
r.camera.projectionType = 0;  // orthographic
r.camera.orthoHeight = win.height / 2;
r.eye.setPositionInternal(win.width / 2, win.height / 2, 10, false);  // world (x, y) is pixel (x, height - y)
const white = rig.material('scene/flat', [1, 1, 1, 1]);

// The numbers as an array of a kind: a typed array of that element type (the BigInt kinds holding them as
// BigInts), a plain array, or a Float32Array viewing them from an offset into a longer buffer.
function arrayOf(kind, numbers) {
  if (kind === 'Array') return numbers.slice();
  if (kind === 'Float32Array at an offset') {
    const all = new Float32Array(numbers.length + 3);
    all.set(numbers, 3);
    return new Float32Array(all.buffer, 3 * 4, numbers.length);
  }
  const Kind = globalThis[kind];
  return kind.startsWith('Big') ? Kind.from(numbers, (n) => BigInt(n)) : Kind.from(numbers);
}

// Quad i covers the pixels [x, x + size) x [y, y + size) of its cell. Its corners are listed out of order
// (top right, bottom left, top left, bottom right), so only the right index values make its two triangles.
cases.forEach(([positionsKind, indicesKind], i) => {
  const x = (i % grid.columns) * grid.cell + grid.inset;
  const y = Math.floor(i / grid.columns) * grid.cell + grid.inset;
  const left = x, right = x + grid.size, top = win.height - y, bottom = win.height - y - grid.size;
  const positions = [right, top, 0, left, bottom, 0, left, top, 0, right, bottom, 0];
  const indices = [1, 3, 0, 1, 0, 2];
  const mesh = jsb.MeshUtils.createMesh({ positions: arrayOf(positionsKind, positions),
                                          indices: arrayOf(indicesKind, indices) });
  const node = new jsb.Node('quad ' + i);
  r.scene.addChild(node);
  rig.addModel(r.scene, node, { mesh, min: { x: left, y: bottom, z: 0 }, max: { x: right, y: top, z: 0 } }, white);
  say('quad ' + i + ' positions ' + positionsKind + ' indices ' + indicesKind);
});

rig.steps(r, [0, 1, 2].map((n) => ({ name: 'frame ' + n, run() {} })), () => rig.finish('typed-lists'));
