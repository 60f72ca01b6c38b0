// The 2D layer: textured sprites in one mesh buffer batched by the root's batcher, and a stencil mask
// whose children only show inside it. A camera of its own draws the layer over the 3D scene: orthographic,
// seeing only the layer's nodes (their layer bit, UI_2D), clearing depth and stencil but not the colour.
// The canvas is DESIGN_HEIGHT units tall whatever the screen; its origin is the screen's centre, y up.
const FLOATS_PER_VERTEX = 9;  // position 3, uv 2, colour 4: the batcher's default attribute layout
const UI_2D = 1 << 25;
const DESIGN_HEIGHT = 400;
const LAYOUT = {
  // Three sprites in a row (bobbing 20 units up and down), a mask and two bars inside it, the hero below.
  row: { x: -84, step: 60, y: 120, size: 48, bob: 20 },
  mask: [-60, -60, 120, 120],
  bars: [[-90, -20, 180, 30, [255, 128, 128]], [-20, -90, 30, 180, [128, 255, 128]]],
  hero: { x: 40, y: -190, scale: 1 },
};

// The local vertices of a quad (x, y, w, h): positions only, the batcher transforms them by the node.
function quad(x, y, w, h) {
  return new Float32Array([x, y, 0, 0, 0, 0, 0, 0, 0, x + w, y, 0, 0, 0, 0, 0, 0, 0,
                           x, y + h, 0, 0, 0, 0, 0, 0, 0, x + w, y + h, 0, 0, 0, 0, 0, 0, 0]);
}
// The batcher writes each vertex's world position and the entity's colour into the mesh buffer; the texture
// coordinates are the game's to write there (the whole texture, its top row at the quad's top).
const QUAD_UVS = [0, 1, 1, 1, 0, 0, 1, 0];
function writeUvs(vdata, firstVertex) {
  for (let v = 0; v < 4; ++v) {
    vdata[(firstVertex + v) * FLOATS_PER_VERTEX + 3] = QUAD_UVS[v * 2];
    vdata[(firstVertex + v) * FLOATS_PER_VERTEX + 4] = QUAD_UVS[v * 2 + 1];
  }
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

// The layer's camera: after the 3D camera (priority), over its colour.
function layerCamera(root, scene) {
  const eye = new jsb.Node('layer-eye');
  scene.addChild(eye);
  eye.setPositionInternal(0, 0, 1000, false);
  const camera = root.createCamera();
  camera.initialize({ name: 'layer', node: eye, window: root.mainWindow, priority: 1 });
  camera.projectionType = 0;  // orthographic
  camera.orthoHeight = DESIGN_HEIGHT / 2;
  camera.nearClip = 1;
  camera.farClip = 2000;
  camera.clearFlag = GFX.ClearFlag.DEPTH | GFX.ClearFlag.STENCIL;
  camera.visibility = UI_2D;
  scene.getRenderScene().addCamera(camera);
  camera.enabled = true;
  return camera;
}

// `materials`: {sprite, mask} (a mask draws its shape into the stencil only).
function build(root, scene, texture, sampler, materials, say) {
  if (!canActivate()) {
    say('2d layer: skipped, nodes cannot be activated from script in this build');
    return null;
  }
  const camera = layerCamera(root, scene);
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
  canvas.setLayer(UI_2D);
  activate(canvas);
  const entities = [];
  const infos = [];
  let quads = 0;
  // One entity with one static draw of a quad; `mask` makes it a stencil mask for its children.
  function sprite(parent, name, rect, rgb, mask) {
    const node = new jsb.Node(name);
    parent.addChild(node);
    node.setLayer(UI_2D);
    activate(node);
    const e = new n2d.RenderEntity(0);
    e.node = node;
    e.staticDrawInfoSize = 1;
    const attrs = new Uint8Array(e.getEntitySharedBufferForJS());
    attrs.set(rgb, 4);        // the colour the batcher gives every vertex (alpha at 7 stays 255)
    attrs[8] = mask ? 1 : 0;  // mask mode
    attrs[9] = 1;             // colour changed
    attrs[10] = 1;            // enabled
    const d = e.getStaticRenderDrawInfo(0);
    d.drawInfoType = 0;
    d.stride = FLOATS_PER_VERTEX;
    const block = new Uint32Array(d.getAttrSharedBufferForJS());
    block[4] = 4;  // vertices
    block[5] = 6;  // indices
    d.dataHash = mask ? 2 : 1;
    d.material = mask ? materials.mask : materials.sprite;
    d.texture = texture;
    d.sampler = sampler;  // the sprite program samples the texture through it
    d.accId = 0;
    d.bufferId = 0;
    d.changeMeshBuffer();
    d.vbBuffer = vdata.subarray(quads * 4 * FLOATS_PER_VERTEX);
    writeUvs(vdata, quads * 4);
    d.iDataBuffer = idata;
    d.setRender2dBufferToNative(quad(rect[0], rect[1], rect[2], rect[3]));
    const f = quads * 4;
    d.ibBuffer = new Uint16Array([f, f + 1, f + 2, f + 1, f + 3, f + 2]);
    d.vertDirty = true;
    ++quads;
    entities.push(e);
    infos.push(d);
    return node;
  }
  // Three sprites in a row, then a mask with two bars inside it, each reaching out of it.
  const row = [];
  const R = LAYOUT.row;
  for (let i = 0; i < 3; ++i) row.push(sprite(canvas, 'sprite' + i, [R.x + i * R.step, R.y, R.size, R.size], [255, 255, 255], false));
  const mask = sprite(canvas, 'mask', LAYOUT.mask, [255, 255, 255], true);
  const maskAttrs = new Uint8Array(entities[entities.length - 1].getEntitySharedBufferForJS());
  LAYOUT.bars.forEach((b, i) => sprite(mask, 'masked' + i, b.slice(0, 4), b[4], false));
  layout[0] = quads * 4 * FLOATS_PER_VERTEX * 4;  // byte offset
  layout[1] = quads * 4;                          // vertex offset
  layout[3] = 1;                                  // dirty

  batcher.syncRootNodesToNative([canvas]);

  let t = 0;
  return {
    // The batcher keeps a plain pointer to the mesh buffer: the layer holds its script object for as long as
    // it draws (the nodes hold their entities).
    meshBuffer: mb, entities, infos,
    canvas, camera, maskMaterial: materials.mask, sprites: quads, masks: 1, row, activate, nodeEvents, layout: LAYOUT, UI_2D,
    // Each frame the row bobs; moved nodes make the batcher rewrite their world-space vertices.
    tick(dt) {
      t += dt;
      for (let i = 0; i < row.length; ++i) row[i].setPositionInternal(0, R.bob * Math.sin(t * 3 + i), 0, false);
      for (const d of infos) d.vertDirty = true;
    },
    // A touch in window points (y down) puts the first sprite's centre under the finger, in canvas units.
    // A mask at opacity 0 is left out with everything inside it.
    showMask(shown) {
      maskAttrs[7] = shown ? 255 : 0;
      maskAttrs[9] = 1;  // colour changed
    },
    moveTo(px, py) {
      const w = jsb.window.innerWidth;
      const h = jsb.window.innerHeight;
      const k = DESIGN_HEIGHT / h;
      row[0].setPositionInternal((px - w / 2) * k - (R.x + R.size / 2), (h / 2 - py) * k - (R.y + R.size / 2), 0, false);
    },
  };
}

module.exports = { build };
