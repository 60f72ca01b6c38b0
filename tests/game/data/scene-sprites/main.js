// A small 2D scene built from script: four sprites on nodes carrying static render entities, their draw infos
// filled through their shared blocks over one mesh buffer the script owns, the root's 2D batcher batching them
// each frame the root's frame runs. Sprites 0 and 1 share the red texture and merge into one batch; sprite 2
// (blue) and sprite 3 (red again) follow in batches of their own.
const rig = requireModule('rig');
const say = (text) => console.info('sprites: ' + text);
const r = rig.start([0.2, 0.2, 0.2]);

const { material, red, blue, FLOATS_PER_VERTEX, activate, quad, meshBuffer } = rig.spriteKit('scene/sprite');

const batcher = r.root.getBatcher2D();
const MAX_QUADS = 8;
const { mb, layout, vdata, idata } = meshBuffer(batcher, MAX_QUADS);

const canvas = new jsb.Node('canvas');
r.scene.addChild(canvas);
canvas.setPositionInternal(0.5, 0, 0, false);  // the batcher writes world-space vertices
activate(canvas);
const keep = [];
const textures = [red, red, blue, red];
textures.forEach((texture, i) => {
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
  d.dataHash = texture === red ? 1 : 2;  // what may merge: the same material and texture
  d.material = material;
  d.texture = texture.getGFXTexture();
  d.sampler = texture.getGFXSampler();
  d.accId = 0;
  d.bufferId = 0;
  d.changeMeshBuffer();
  d.vbBuffer = vdata.subarray(i * 4 * FLOATS_PER_VERTEX);
  d.iDataBuffer = idata;
  d.setRender2dBufferToNative(quad(-2 + i, 0, 0.8, 0.8));
  const f = i * 4;
  d.ibBuffer = new Uint16Array([f, f + 1, f + 2, f + 1, f + 3, f + 2]);
  d.vertDirty = true;
  keep.push(e, d);  // the batcher keeps plain pointers: the script holds them while they draw
});
layout[0] = textures.length * 4 * FLOATS_PER_VERTEX * 4;  // bytes written
layout[1] = textures.length * 4;                          // vertices
layout[3] = 1;                                            // dirty
batcher.syncRootNodesToNative([canvas]);
say('sprites ' + textures.length + ' entities ' + keep.length / 2);

const list = [0, 1, 2].map((i) => ({
  name: 'frame ' + i,
  run() {
    layout[2] = 0;  // the batcher appends indices from the start each frame
  },
  report() {
    // The world-space x of each sprite's first vertex, as the batcher wrote it into the script's array.
    say('frame ' + i + ' vertices x ' + [0, 1, 2, 3].map((k) => vdata[k * 4 * FLOATS_PER_VERTEX].toFixed(2)).join(','));
  },
}));
rig.steps(r, list, () => rig.finish('sprites'));
