// The engine set-up every game repeats, shared by the first samples (samples/first-3d, samples/first-sprite
// hold the same copy). The graphics numbers below are the engine's enumeration values (docs/api/enums.md):
// the bound classes take them as plain numbers.
const GFX = Object.freeze({
  Format: { RG32F: 21, RGB32F: 32, RGBA8: 35, RGBA32F: 44 },
  Type: { FLOAT4: 16 },
  Stage: { VERTEX: 0x1, FRAGMENT: 0x10 },
  ClearFlag: { COLOR: 1, DEPTH: 2, STENCIL: 4, ALL: 7 },
  CullMode: { NONE: 0 },
  BlendFactor: { SRC_ALPHA: 2, ONE_MINUS_SRC_ALPHA: 4 },
});
const fu = jsb.FileUtils.getInstance();

// The device, the root with its built-in resources (the textures a material falls back to), the classic
// forward pipeline installed on the root, and an empty scene.
function start(sceneName) {
  const device = gfx.DeviceManager.create();
  const root = new jsb.Root(device);
  root._initialize(null);
  jsb.BuiltinResMgr.getInstance().initBuiltinRes();
  const pipeline = new nr.ForwardPipeline();
  const flow = new nr.ForwardFlow();
  flow.initialize(nr.ForwardFlow.getInitializeInfo());
  const info = new nr.RenderPipelineInfo();
  info.flows = [flow];
  if (!pipeline.initialize(info) || !root.setRenderPipeline(pipeline)) throw new Error('the forward pipeline did not start');
  return { device, root, pipeline, scene: new jsb.Scene(sceneName) };
}

// A camera on a node of the scene, drawing into the window; the caller sets its projection.
function camera(root, scene, name, at, priority) {
  const eye = new jsb.Node(name);
  scene.addChild(eye);
  eye.setPositionInternal(at[0], at[1], at[2], false);  // a camera looks down its node's -z
  const c = root.createCamera();
  c.initialize({ name, node: eye, window: root.mainWindow, priority });
  scene.getRenderScene().addCamera(c);
  c.enabled = true;
  return c;
}

// An effect of one pass from effects/<file>.vert and .frag. `shader` adds the rest of the shader's record
// (attributes, blocks, the engine blocks it reads), `pass` the pass's states. The program library compiles the
// pass when a material first needs it; every program has a hash of its own.
function effect(name, hash, file, shader, pass) {
  const s = new jsb.IShaderInfo();
  s.name = name;
  s.hash = hash;
  s.glsl4 = { vert: fu.getStringFromFile('effects/' + file + '.vert'), frag: fu.getStringFromFile('effects/' + file + '.frag') };
  if (!s.glsl4.vert || !s.glsl4.frag) throw new Error('effects/' + file + ' is missing from the bundle');
  Object.assign(s, shader);
  const e = new jsb.EffectAsset();
  e._name = name;
  e.shaders = [s];
  e.techniques = [{ name: 'default', passes: [Object.assign({ program: name }, pass)] }];
  jsb.EffectAsset.register(e);
  jsb.ProgramLib.getInstance().register(e);
  return e;
}

// A model of a mesh under a node, drawn with one material, its bounds (min, max: culling reads them) in the
// node's space. The scene holds the model natively; keep the returned handles while it draws.
function model(scene, node, mesh, material, min, max) {
  const m = new jsb.Model();
  m.initialize();
  m.node = node;
  m.transform = node;
  m.createBoundingShape(min, max);
  for (let i = 0; i < mesh.renderingSubMeshes.length; ++i) m.initSubModel(i, mesh.renderingSubMeshes[i], material);
  scene.getRenderScene().addModel(m);
  return { model: m, mesh, material };
}

// A texture of w x h texels from RGBA bytes, row 0 at the top (texture coordinate v = 0).
function texture(w, h, rgba) {
  const image = new jsb.ImageAsset();
  image.setWidth(w);
  image.setHeight(h);
  image.format = GFX.Format.RGBA8;
  image.setData(rgba);
  const t = new jsb.Texture2D();
  t.setImage(image);
  t.setFilters(1, 1);      // nearest texel (minification, magnification): the texels stay sharp when enlarged
  t.setWrapMode(2, 2, 2);  // clamp to the edge: the borders do not sample the opposite side
  t.initialize();
  return t;
}

// A node takes part in rendering once it is active in the hierarchy: a byte of its shared block that the
// engine leaves to the script side.
const ACTIVE_IN_HIERARCHY = 16;
function activate(node) {
  listenToNodes();
  new Uint8Array(node._initAndReturnSharedBuffer())[ACTIVE_IN_HIERARCHY] = 1;
}

// Such a node reports its changes by calling these methods on its script object; a game's own node class
// would keep its script-side state there. These samples keep none.
function listenToNodes() {
  const proto = jsb.Node.prototype;
  for (const name of ['_onActiveNode', '_onChildAdded', '_onChildRemoved', '_onReAttach', '_onRemovePersistRootNode',
                      '_onSiblingIndexChanged', '_onSceneUpdated', '_onLocalPositionUpdated', '_onLocalRotationUpdated',
                      '_onLocalScaleUpdated', '_onLocalPositionRotationScaleUpdated']) {
    if (typeof proto[name] !== 'function') proto[name] = function () {};
  }
}

// The 2D batcher's default vertex: position 3 floats, texture coordinate 2, colour 4.
const FLOATS_PER_VERTEX = 9;
// A mesh buffer of the root's batcher for up to `quads` quads: the game owns the arrays (vertices, indices),
// the batcher fills them. `layout` is the buffer's shared block: [0] bytes and [1] vertices in use, [2] indices
// the batcher has written this frame (it starts again from 0 every frame by itself), [3] dirty.
function meshBuffer(root, quads) {
  const batcher = root.getBatcher2D();
  const buffer = new n2d.UIMeshBuffer();
  const layout = new Uint32Array(4);
  const vertices = new Float32Array(quads * 4 * FLOATS_PER_VERTEX);
  const indices = new Uint16Array(quads * 6);
  buffer.initialize(batcher.getDefaultAttribute());
  buffer.syncSharedBufferToNative(layout);
  buffer.vData = vertices;
  buffer.iData = indices;
  batcher.syncMeshBuffersToNative(0, [buffer]);
  return { batcher, buffer, layout, vertices, indices };
}

// A quad of w x h, centred on its node, drawn by the batcher from the mesh buffer `mb` (one quad in it): one
// render entity with one static draw. Per vertex the batcher writes the world position (the local corners
// times the node's world matrix) and the entity's colour (`colour`: bytes 4-7, then set byte 9 'changed');
// the texture coordinates, floats 3-4 of each vertex in mb.vertices, are the game's to write.
function quad(mb, node, material, texture, w, h) {
  const entity = new n2d.RenderEntity(0);
  entity.node = node;
  entity.staticDrawInfoSize = 1;
  const colour = new Uint8Array(entity.getEntitySharedBufferForJS());
  colour[10] = 1;  // enabled
  const draw = entity.getStaticRenderDrawInfo(0);
  draw.drawInfoType = 0;  // drawn from a mesh buffer
  draw.stride = FLOATS_PER_VERTEX;
  const counts = new Uint32Array(draw.getAttrSharedBufferForJS());
  counts[4] = 4;  // vertices
  counts[5] = 6;  // indices
  draw.dataHash = 1;  // draws of one hash and material share a batch, drawn with the first one's texture: a hash per texture
  draw.material = material;
  draw.texture = texture.getGFXTexture();
  draw.sampler = texture.getGFXSampler();
  draw.accId = 0;
  draw.bufferId = 0;
  draw.changeMeshBuffer();
  draw.vbBuffer = mb.vertices;
  draw.iDataBuffer = mb.indices;
  const x = w / 2;
  const y = h / 2;  // corners: bottom left, bottom right, top left, top right (y up)
  draw.setRender2dBufferToNative(new Float32Array([-x, -y, 0, 0, 0, 0, 0, 0, 0, x, -y, 0, 0, 0, 0, 0, 0, 0,
                                                   -x, y, 0, 0, 0, 0, 0, 0, 0, x, y, 0, 0, 0, 0, 0, 0, 0]));
  draw.ibBuffer = new Uint16Array([0, 1, 2, 1, 3, 2]);
  draw.vertDirty = true;  // set again whenever the node moves: the batcher writes the vertices again
  mb.layout[0] = 4 * FLOATS_PER_VERTEX * 4;  // bytes in use
  mb.layout[1] = 4;                          // vertices in use
  mb.layout[3] = 1;
  return { entity, draw, colour };  // the node holds the entity, the entity its draw; the game keeps these to change them
}

// As the director runs a scene: loaded (its nodes join it), then activated (the pipeline's settings applied).
function run(scene) {
  scene._load();
  scene._activate(true);
}

module.exports = { GFX, FLOATS_PER_VERTEX, start, camera, effect, model, texture, activate, meshBuffer, quad, run };
