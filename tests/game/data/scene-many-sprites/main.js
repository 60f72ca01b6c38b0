// Many sprites from script over one mesh buffer, as a game's 2D scene has them: a grid of `count` quads, red
// and blue textures either alternating sprite by sprite (every sprite a batch of its own, each drawing with
// its texture's local set) or in two halves (two batches). sprites.json, written by the test, gives the grid:
// {"count", "columns", "pitch", "size", "left", "bottom" (world units), "order": "alternate" | "halves",
//  "swap" (optional), "frames"}. Sprite i stands at column i % columns, row i / columns from the bottom left.
const rig = requireModule('rig');
const say = (text) => console.info('sprites: ' + text);
const grid = JSON.parse(rig.read('sprites.json'));
const r = rig.start([0.2, 0.2, 0.2]);

const { material, red, blue, FLOATS_PER_VERTEX, activate, quad, meshBuffer } = rig.spriteKit('scene/many-sprites');

const batcher = r.root.getBatcher2D();
const count = grid.count;
const { mb, layout, vdata, idata } = meshBuffer(batcher, count);

const canvas = new jsb.Node('canvas');
r.scene.addChild(canvas);
activate(canvas);
const keep = [];
for (let i = 0; i < count; ++i) {
  const node = new jsb.Node('sprite' + i);
  canvas.addChild(node);
  activate(node);
  const e = new n2d.RenderEntity(0);
  e.node = node;
  e.staticDrawInfoSize = 1;
  new Uint8Array(e.getEntitySharedBufferForJS())[10] = 1;  // enabled
  const d = e.getStaticRenderDrawInfo(0);
  d.drawInfoType = 0;
  d.stride = FLOATS_PER_VERTEX;
  const counts = new Uint32Array(d.getAttrSharedBufferForJS());
  counts[4] = 4;  // vertices
  counts[5] = 6;  // indices
  d.material = material;
  d.accId = 0;
  d.bufferId = 0;
  d.changeMeshBuffer();
  d.vbBuffer = vdata.subarray(i * 4 * FLOATS_PER_VERTEX);
  d.iDataBuffer = idata;
  const column = i % grid.columns;
  const row = Math.floor(i / grid.columns);
  d.setRender2dBufferToNative(quad(grid.left + column * grid.pitch, grid.bottom + row * grid.pitch, grid.size, grid.size));
  const f = i * 4;
  d.ibBuffer = new Uint16Array([f, f + 1, f + 2, f + 1, f + 3, f + 2]);
  d.vertDirty = true;
  keep.push(e, d);  // the batcher keeps plain pointers: the script holds them while they draw
}
show(0);
layout[0] = count * 4 * FLOATS_PER_VERTEX * 4;  // bytes written
layout[1] = count * 4;                          // vertices
layout[3] = 1;                                  // dirty
batcher.syncRootNodesToNative([canvas]);
say('sprites ' + count + ' entities ' + keep.length / 2);

// Each frame the script rewinds the mesh buffer's index counter; with "swap", every sprite shows the other
// texture in odd frames (a sprite's animation switching frames), so the cached sets are bound again while the
// device thread may still be drawing the frame before.
function textureOf(i, frame) {
  const first = grid.order === 'halves' ? i < count / 2 : i % 2 === 0;
  return first !== (grid.swap === true && frame % 2 === 1) ? red : blue;
}
function show(frame) {
  for (let k = 0; k < keep.length; k += 2) {
    const d = keep[k + 1];
    const t = textureOf(k / 2, frame);
    d.dataHash = t === red ? 1 : 2;  // what may merge: the same material and texture
    d.texture = t.getGFXTexture();
    d.sampler = t.getGFXSampler();
  }
}
const list = [];
for (let i = 0; i < grid.frames; ++i) {
  list.push({ name: 'frame ' + i, run() {
    layout[2] = 0;
    if (grid.swap) show(i);
  } });
}
rig.steps(r, list, () => rig.finish('sprites'));
