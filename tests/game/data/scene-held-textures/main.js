// Sprites whose draws hold the only references to their textures: each texture is made in a function and
// dropped at once, the draw given only its device texture. A collection runs every frame. The middle sprite's
// draw is given a new texture each frame: the one it lets go of is collected again.
const rig = requireModule('rig');
const say = (text) => console.info('held: ' + text);
const r = rig.start([0.2, 0.2, 0.2]);

// The node hooks a node active in the hierarchy calls on its script object; this bundle keeps no state there.
for (const name of ['_onActiveNode', '_onChildAdded', '_onChildRemoved', '_onReAttach', '_onRemovePersistRootNode',
                    '_onSiblingIndexChanged', '_onSceneUpdated', '_onLocalPositionUpdated', '_onLocalRotationUpdated',
                    '_onLocalScaleUpdated', '_onLocalPositionRotationScaleUpdated']) {
  if (typeof jsb.Node.prototype[name] !== 'function') jsb.Node.prototype[name] = function () {};
}

const { material, FLOATS_PER_VERTEX, activate, quad, meshBuffer } = rig.spriteKit('scene/sprite');
const batcher = r.root.getBatcher2D();
const QUADS = 3;
const { mb, layout, vdata, idata } = meshBuffer(batcher, QUADS);

const canvas = new jsb.Node('canvas');
r.scene.addChild(canvas);
activate(canvas);

// The draw's device texture is all that is kept of the texture.
function deviceTextureOf(rgba) {
  const texture = rig.texture(4, 4, rgba);
  return texture.getGFXTexture();
}

const deviceSampler = r.device.getSampler(new gfx.SamplerInfo());  // the device's cache keeps it
const entities = [];
const draws = [];
[[0, 255, 0, 255], [255, 0, 255, 255], [0, 0, 255, 255]].forEach((rgba, i) => {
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
  d.dataHash = i + 1;  // no two sprites merge
  d.material = material;
  d.texture = deviceTextureOf(rgba);
  d.sampler = deviceSampler;
  d.accId = 0;
  d.bufferId = 0;
  d.changeMeshBuffer();
  d.vbBuffer = vdata.subarray(i * 4 * FLOATS_PER_VERTEX);
  d.iDataBuffer = idata;
  d.setRender2dBufferToNative(quad(-1.5 + i, -0.4, 0.8, 0.8));
  const f = i * 4;
  d.ibBuffer = new Uint16Array([f, f + 1, f + 2, f + 1, f + 3, f + 2]);
  d.vertDirty = true;
  entities.push(e);  // the batcher keeps plain pointers: the script holds the entities while they draw
  draws.push(d);
});
layout[0] = QUADS * 4 * FLOATS_PER_VERTEX * 4;  // bytes written
layout[1] = QUADS * 4;                          // vertices
layout[3] = 1;                                  // dirty
batcher.syncRootNodesToNative([canvas]);

// The middle draw's texture of each frame: the one it had before is let go and, dropped by the script too,
// collected (its device texture seen again only through a weak reference).
let released = 0;
let previous = null;
const FRAMES = 30;
let frame = 0;
globalThis.gameTick = function () {
  jsb.garbageCollect();
  if (previous !== null && previous.deref() === undefined) ++released;
  const next = deviceTextureOf([255, 0, 255, 255]);
  previous = new WeakRef(draws[1].texture);
  draws[1].texture = next;
  layout[2] = 0;  // the batcher appends indices from the start each frame
  r.root.frameMove(1 / 60, ++frame);
  if (frame === FRAMES) {
    say('frames ' + frame + ' released ' + released);
    rig.finish('held');
  }
};
