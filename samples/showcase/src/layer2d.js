// The 2D layer: textured sprites in one mesh buffer batched by the root's batcher, and a stencil mask
// whose children only show inside it. A second camera draws the layer over the 3D scene.
const FLOATS_PER_VERTEX = 9;  // position 3, uv 2, colour 4: the batcher's default attribute layout

function quad(x, y, w, h, rgba) {
  const [r, g, b, a] = rgba;
  return new Float32Array([x, y, 0, 0, 1, r, g, b, a, x + w, y, 0, 1, 1, r, g, b, a,
                           x, y + h, 0, 0, 0, r, g, b, a, x + w, y + h, 0, 1, 0, r, g, b, a]);
}

// A node takes part in rendering once it is active in the hierarchy. The engine leaves that byte of the
// node's shared block to the script side, which reaches it through `_initAndReturnSharedBuffer`.
const ACTIVE_IN_HIERARCHY = 16;
function canActivate() { return typeof jsb.Node.prototype._initAndReturnSharedBuffer === 'function'; }
function activate(node) {
  listenToNodes();
  new Uint8Array(node._initAndReturnSharedBuffer())[ACTIVE_IN_HIERARCHY] = 1;
}

// A node that handed out its shared block reports its changes by calling these methods on its script
// object. The layer mirrors each node's local position script-side and counts the other changes, as a
// game's own node class would keep its script-side state.
const nodeEvents = { count: 0 };
function listenToNodes() {
  const node = jsb.Node.prototype;
  if (typeof node._onLocalPositionUpdated === 'function') return;
  const counted = function () { ++nodeEvents.count; };
  for (const name of ['_onActiveNode', '_onChildAdded', '_onChildRemoved', '_onReAttach', '_onRemovePersistRootNode',
                      '_onSiblingIndexChanged', '_onSceneUpdated', '_onLocalRotationUpdated', '_onLocalScaleUpdated',
                      '_onLocalPositionRotationScaleUpdated']) {
    node[name] = counted;
  }
  node._onLocalPositionUpdated = function (x, y, z) {
    ++nodeEvents.count;
    this.localPosition = [x, y, z];
  };
}

function build(root, scene, texture, sampler, material, say) {
  if (!canActivate()) {
    say('2d layer: skipped, nodes cannot be activated from script in this build');
    return null;
  }
  const batcher = root.getBatcher2D();
  const MAX_QUADS = 16;
  const mb = new n2d.UIMeshBuffer();
  const layout = new Uint32Array(4);
  const vdata = new Float32Array(MAX_QUADS * 4 * FLOATS_PER_VERTEX);
  const idata = new Uint16Array(MAX_QUADS * 6);
  mb.initialize(batcher.getDefaultAttribute());
  mb.syncSharedBufferToNative(layout);
  mb.vData = vdata;
  mb.iData = idata;
  batcher.syncMeshBuffersToNative(0, [mb]);

  const canvas = new jsb.Node('canvas');
  scene.addChild(canvas);
  activate(canvas);
  const entities = [];
  const infos = [];
  let quads = 0;
  // One entity with one static draw of a quad; `mask` makes it a stencil mask for its children.
  function sprite(parent, name, rect, rgba, mask) {
    const node = new jsb.Node(name);
    parent.addChild(node);
    activate(node);
    const e = new n2d.RenderEntity(0);
    e.node = node;
    e.staticDrawInfoSize = 1;
    const attrs = new Uint8Array(e.getEntitySharedBufferForJS());
    attrs[8] = mask ? 1 : 0;  // mask mode
    attrs[10] = 1;            // enabled
    const d = e.getStaticRenderDrawInfo(0);
    d.drawInfoType = 0;
    d.stride = FLOATS_PER_VERTEX;
    const block = new Uint32Array(d.getAttrSharedBufferForJS());
    block[4] = 4;  // vertices
    block[5] = 6;  // indices
    d.dataHash = mask ? 2 : 1;
    d.material = material;
    d.texture = texture;
    d.sampler = sampler;  // the sprite program samples the texture through it
    d.accId = 0;
    d.bufferId = 0;
    d.changeMeshBuffer();
    d.vbBuffer = vdata.subarray(quads * 4 * FLOATS_PER_VERTEX);
    d.iDataBuffer = idata;
    d.setRender2dBufferToNative(quad(rect[0], rect[1], rect[2], rect[3], rgba));
    const f = quads * 4;
    d.ibBuffer = new Uint16Array([f, f + 1, f + 2, f + 1, f + 3, f + 2]);
    d.vertDirty = true;
    ++quads;
    entities.push(e);
    infos.push(d);
    return node;
  }
  // Three sprites in a row, then a mask with two sprites inside it.
  const row = [];
  for (let i = 0; i < 3; ++i) row.push(sprite(canvas, 'sprite' + i, [-150 + i * 110, 250, 80, 80], [1, 1, 1, 1], false));
  const mask = sprite(canvas, 'mask', [-100, -100, 200, 200], [1, 1, 1, 1], true);
  sprite(mask, 'masked0', [-150, -50, 300, 40], [1, 0.5, 0.5, 1], false);
  sprite(mask, 'masked1', [-50, -150, 40, 300], [0.5, 1, 0.5, 1], false);
  layout[0] = quads * 4 * FLOATS_PER_VERTEX * 4;  // byte offset
  layout[1] = quads * 4;                          // vertex offset
  layout[3] = 1;                                  // dirty

  batcher.syncRootNodesToNative([canvas]);

  let t = 0;
  return {
    // The batcher keeps plain pointers to the mesh buffer and the entities: the layer holds their script
    // objects for as long as it draws.
    meshBuffer: mb, entities, infos,
    canvas, sprites: quads, masks: 1, row, activate, nodeEvents,
    // Each frame the row bobs; moved nodes make the batcher rewrite their world-space vertices.
    tick(dt) {
      t += dt;
      for (let i = 0; i < row.length; ++i) row[i].setPositionInternal(0, 20 * Math.sin(t * 3 + i), 0, false);
      for (const d of infos) d.vertDirty = true;
      layout[2] = 0;  // the batcher appends indices from the start each frame
    },
    moveTo(x, y) { row[0].setPositionInternal(x, y, 0, false); },
  };
}

module.exports = { build };
