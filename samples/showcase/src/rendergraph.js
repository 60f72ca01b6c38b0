// The render-graph phase: the game writes its pipeline's layout graph (one pass "default" with its camera
// set and one phase "default" with its light and local sets), initialises the render-graph module with it,
// registers the lit and sprite effects for that phase, gives the models and the 2D layer materials of them,
// and describes each frame with the builders: a pass into the window cleared to the camera's colour, a
// depth-stencil and a queue of the camera's scene, then a pass of the 2D layer's camera over it. `stop` ends the
// module and gives the models and the layer their forward materials back.
const fu = jsb.FileUtils.getInstance();
const Format = { BGRA8: 36, DEPTH_STENCIL: 55 };
const Type = { FLOAT4: 16, MAT4: 25, SAMPLER2D: 28 };
const Stage = { VERTEX: 0x1, FRAGMENT: 0x10 };
const LoadOp = { LOAD: 0, CLEAR: 1 };
const StoreOp = { STORE: 0 };
const SceneFlags = { OPAQUE: 1, MASK: 2, UI: 0x10 };
const NO_PARENT = 4294967295;
// Descriptor type of each type order (uniform buffer, dynamic uniform buffer, sampler texture, ...).
const TYPE_OF_ORDER = [0x1, 0x2, 0x10, 0x20, 0x40, 0x4, 0x8, 0x80, 0x100];

// ---- the layout graph, in the loader's format: binary64 little-endian numbers, length-prefixed strings ----
class Blob {
  constructor() { this.parts = []; this.size = 0; }
  number(v) {
    const b = new DataView(new ArrayBuffer(8));
    b.setFloat64(0, v, true);
    this.parts.push(new Uint8Array(b.buffer));
    this.size += 8;
  }
  string(s) {
    const bytes = Uint8Array.from(s, (c) => c.charCodeAt(0));  // the names are ASCII
    this.number(bytes.length);
    this.parts.push(bytes);
    this.size += bytes.length;
  }
  pairs(list) {
    this.number(list.length);
    for (const [k, v] of list) { this.number(k); this.number(v); }
  }
  bytes() {
    const out = new Uint8Array(this.size);
    let at = 0;
    for (const p of this.parts) { out.set(p, at); at += p.length; }
    return out;
  }
}

const mat4 = (name) => ({ name, type: Type.MAT4, count: 1 });
const vec4 = (name) => ({ name, type: Type.FLOAT4, count: 1 });
const CAMERA_MEMBERS = [
  mat4('qn_matView'), mat4('qn_matViewInv'), mat4('qn_matProj'), mat4('qn_matProjInv'), mat4('qn_matViewProj'),
  mat4('qn_matViewProjInv'), vec4('qn_cameraPos'), vec4('qn_surfaceTransform'), vec4('qn_screenScale'),
  vec4('qn_exposure'), vec4('qn_mainLitDir'), vec4('qn_mainLitColor'), vec4('qn_ambientSky'), vec4('qn_ambientGround'),
  vec4('qn_fogColor'), vec4('qn_fogBase'), vec4('qn_fogAdd'), vec4('qn_nearFar'), vec4('qn_viewPort'),
];

// Name tables shared by every set of the graph.
class Names {
  constructor() { this.descriptors = []; this.constants = []; }
  descriptor(name) {
    let id = this.descriptors.indexOf(name);
    if (id < 0) { id = this.descriptors.length; this.descriptors.push(name); }
    return id;
  }
  constant(name) { if (this.constants.indexOf(name) < 0) this.constants.push(name); }
}

// A set of one update level: blocks by (type order, visibility), bindings numbered through them.
function descriptorSet(names, level, slot, descriptors) {
  const groups = new Map();
  for (const d of descriptors) {
    const key = d.order * 1024 + d.visibility;
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(d);
  }
  const layout = { slot, capacity: 0, uniformBuffers: 0, samplerTextures: 0, blocks: [], uniformBlocks: [], bindingMap: [] };
  const bindings = [];
  let offset = 0;
  for (const key of [...groups.keys()].sort((a, b) => a - b)) {
    const members = groups.get(key);
    const block = { order: members[0].order, visibility: members[0].visibility, offset, capacity: 0, entries: [] };
    for (const d of members) {
      const id = names.descriptor(d.name);
      block.entries.push([id, d.type || 0, 1]);
      layout.bindingMap.push([id, offset + block.capacity]);
      if (d.order === 0) {
        layout.uniformBlocks.push({ key: id, set: slot, binding: block.capacity, name: d.name, members: d.members });
        for (const m of d.members) names.constant(m.name);
      }
      bindings.push([offset + block.capacity, TYPE_OF_ORDER[d.order], 1, d.visibility]);
      block.capacity += 1;
    }
    offset += block.capacity;
    layout.capacity += block.capacity;
    if (block.order <= 1) layout.uniformBuffers += block.capacity;
    if (block.order === 2) layout.samplerTextures += block.capacity;
    layout.blocks.push(block);
  }
  return { level, layout, bindings };
}

function writeSetLayout(w, l) {
  w.number(l.slot); w.number(l.capacity); w.number(l.uniformBuffers); w.number(l.samplerTextures);
  w.number(l.blocks.length);
  for (const b of l.blocks) {
    w.number(b.order); w.number(b.visibility); w.number(b.offset); w.number(b.capacity);
    w.number(b.entries.length);
    for (const e of b.entries) for (const n of e) w.number(n);
  }
  w.number(l.uniformBlocks.length);
  for (const u of l.uniformBlocks) {
    w.number(u.key); w.number(u.set); w.number(u.binding); w.string(u.name);
    w.number(u.members.length);
    for (const m of u.members) { w.string(m.name); w.number(m.type); w.number(m.count); }
    w.number(1);
  }
  w.pairs(l.bindingMap);
}

function writeSets(w, sets) {
  w.number(sets.length);
  for (const s of sets) {
    w.number(s.level);
    writeSetLayout(w, s.layout);
    w.number(s.bindings.length);
    for (const b of s.bindings) for (const n of b) w.number(n);
  }
}

// Levels: 0 per instance (local), 2 per phase, 3 per pass.
function layoutGraph() {
  const names = new Names();
  const passSet = descriptorSet(names, 3, 0, [
    { name: 'QNCamera', order: 0, visibility: Stage.VERTEX | Stage.FRAGMENT, members: CAMERA_MEMBERS },
  ]);
  const phaseSet = descriptorSet(names, 2, 1, [
    { name: 'QNForwardLight', order: 0, visibility: Stage.FRAGMENT,
      members: [{ name: 'qn_lightPos', type: Type.FLOAT4, count: 0 }, { name: 'qn_lightColor', type: Type.FLOAT4, count: 0 }] },
  ]);
  const localSet = descriptorSet(names, 0, 2, [
    { name: 'QNLocal', order: 0, visibility: Stage.VERTEX, members: [mat4('qn_matWorld'), mat4('qn_matWorldIT')] },
  ]);
  const w = new Blob();
  w.number(2); w.number(0); w.number(1); w.number(1);  // vertices, (unused), stages, phases
  // 0: the pass.
  w.number(0); w.number(NO_PARENT); w.string('default'); w.number(0);
  writeSets(w, [passSet]);
  w.pairs([[0, 1]]);
  // 1: its phase; the library adds the programs of the effects registered for it.
  w.number(1); w.number(0); w.string('default'); w.number(0);
  writeSets(w, [phaseSet, localSet]);
  w.string('');
  w.number(0);
  w.number(0);
  w.number(names.descriptors.length);
  for (const n of names.descriptors) w.string(n);
  w.number(names.descriptors.length);
  names.descriptors.forEach((n, i) => { w.string(n); w.number(i); });
  w.number(names.constants.length);
  names.constants.forEach((n, i) => { w.string(n); w.number(i); });
  w.number(0);  // shader names
  w.number(0);  // named layouts
  return w.bytes();
}

// ---- the effects for the graph's phase: the forward effects' GLSL and blocks, with their descriptors ----
function effect(name, program, hash, file, attributes, locals, material, pass) {
  const s = new jsb.IShaderInfo();
  s.name = program;
  s.hash = hash;
  s.glsl4 = { vert: fu.getStringFromFile('effects/' + file + '.vert'), frag: fu.getStringFromFile('effects/' + file + '.frag') };
  s.attributes = attributes;
  s.blocks = material.blocks || [];
  s.descriptors = [Object.assign({ rate: 0 }, locals), Object.assign({ rate: 1 }, material)];
  const e = new jsb.EffectAsset();
  e._name = name;
  e.shaders = [s];
  e.techniques = [{ name: 'default', passes: [Object.assign({ program }, pass)] }];
  jsb.EffectAsset.register(e);
  e.onLoaded();  // the loaded hook hands it to the render-graph library
  return e;
}

function registerEffects() {
  effect('showcase/standard-render-graph', 'showcase-standard', 7211, 'standard',
         [{ name: 'a_position', format: 32, location: 0 }, { name: 'a_normal', format: 32, location: 1 }],
         { blocks: [{ binding: 0, name: 'QNLocal', stageFlags: Stage.VERTEX, members: [mat4('qn_matWorld'), mat4('qn_matWorldIT')] }] },
         { blocks: [{ binding: 0, name: 'Constants', stageFlags: Stage.FRAGMENT, members: [vec4('mainColor'), vec4('emissive')] }] },
         {});
  // The 2D layer's batches: the texture in the local set, alpha blending, no depth; the mask's shape the same
  // program writing no colour.
  for (const [name, colorMask] of [['showcase/sprite-render-graph', undefined], ['showcase/mask-render-graph', 0]]) {
    const target = { blend: true, blendSrc: 2, blendDst: 4 };
    if (colorMask !== undefined) target.blendColorMask = colorMask;
    effect(name, 'showcase-sprite', 7212, 'sprite',
           [{ name: 'a_position', format: 32, location: 0 }, { name: 'a_texCoord', format: 21, location: 1 },
            { name: 'a_color', format: 44, location: 2 }],
           { samplerTextures: [{ binding: 12, name: 'qn_spriteTexture', type: Type.SAMPLER2D, count: 1, stageFlags: Stage.FRAGMENT }] },
           {},
           { rasterizerState: { cullMode: 0 }, depthStencilState: { depthTest: false, depthWrite: false },
             blendState: { targets: [target] } });
  }
  // A mask's stencil clear: the quad in clip space, no colour written (the batcher gives it the stencil state).
  return effect('showcase/clear-stencil-render-graph', 'showcase-clear-stencil', 7213, 'clear-stencil',
         [{ name: 'a_position', format: 32, location: 0 }], {}, {},
         { rasterizerState: { cullMode: 0 }, depthStencilState: { depthTest: false, depthWrite: false },
           blendState: { targets: [{ blend: false, blendColorMask: 0 }] } });
}

// Starts the module, registers the effects and swaps the materials of the models, of the 2D layer's draws and
// of the drawn skeleton (`hero`: {hero, forward}) for ones of the graph's phase (same colours); null, with the
// reason said, when the module does not start. A material of the classic library has no phase in the graph's.
function start(root, device, world, layer, hero, say) {
  const module = render.Factory.init(device, layoutGraph());
  if (!module) {
    say('render-graph pipeline: the layout graph did not load');
    return null;
  }
  const clearEffect = registerEffects();
  const swapped = [];
  for (const model of world.models) {
    const forward = model.showcaseMaterial;
    const m = new jsb.Material();
    m.initialize({ effectName: 'showcase/standard-render-graph' });
    for (const name of ['mainColor', 'emissive']) m.setPropertyVec4(name, forward._getProperty(name));
    model.setSubModelMaterial(0, m);
    swapped.push({ model, forward, m });
  }
  const sprites = [];
  const spriteMaterial = new jsb.Material();
  spriteMaterial.initialize({ effectName: 'showcase/sprite-render-graph' });
  const maskMaterial = new jsb.Material();
  maskMaterial.initialize({ effectName: 'showcase/mask-render-graph' });
  // The mask draws too, and the batcher clears its stencil level with the built-in "default-clear-stencil",
  // a material of the classic library (no phase in the graph's): while the graph runs it is made from the
  // graph's clear effect (the registered material stays; a name registered once keeps its asset).
  const clear = jsb.BuiltinResMgr.getInstance().getAsset('default-clear-stencil');
  const classicClear = clear ? clear.effectAsset : null;
  if (clear) {
    clear.effectAsset = clearEffect;
    clear.onLoaded();  // its passes made again, of the graph's phase
  }
  if (layer) {
    for (const d of layer.infos) {
      sprites.push({ d, forward: d.material });
      d.material = d.material === layer.maskMaterial ? maskMaterial : spriteMaterial;
    }
  }
  if (hero) hero.hero.setMaterial(spriteMaterial);
  let ppl = null;
  let win = null;
  return {
    // Called before each frame while the pipeline is installed: the window pass with the camera's scene
    // (its models) and the 2D layer's batches.
    describe() {
      if (!ppl) {
        ppl = render.Factory.createPipeline();
        win = root.mainWindow;
        ppl.addRenderWindow('window', Format.BGRA8, win.width, win.height, win);
        ppl.addDepthStencil('depth', Format.DEPTH_STENCIL, win.width, win.height);
      }
      ppl.beginSetup();
      const pass = ppl.addRenderPass(win.width, win.height, 'default');
      pass.addRenderTarget('window', LoadOp.CLEAR, StoreOp.STORE, world.camera.clearColor);
      pass.addDepthStencil('depth', LoadOp.CLEAR, StoreOp.STORE, 1, 0, 7);
      pass.addQueue(0, 'default').addSceneOfCamera(world.camera, {}, SceneFlags.OPAQUE | SceneFlags.MASK);
      // The 2D layer over it, drawn by its own camera: the window's colour kept, depth and stencil cleared.
      if (layer) {
        const ui = ppl.addRenderPass(win.width, win.height, 'default');
        ui.addRenderTarget('window', LoadOp.LOAD, StoreOp.STORE, world.camera.clearColor);
        ui.addDepthStencil('depth', LoadOp.CLEAR, StoreOp.STORE, 1, 0, 7);
        ui.addQueue(0, 'default').addSceneOfCamera(layer.camera, {}, SceneFlags.UI);
      }
      ppl.endSetup();
    },
    // The module (and its pipeline: a root still driving it lets go) goes first, then `reinstall` (when
    // given) puts a classic pipeline in, then the forward materials come back. While the module lives every
    // pass compiles through its library, where a classic pass (the sky's, the forward materials') has no
    // phase: it would log "phase not found" and stay undrawn after the module is gone.
    stop(reinstall) {
      render.Factory.destroy(module);
      if (reinstall) reinstall();
      for (const s of swapped) s.model.setSubModelMaterial(0, s.forward);
      for (const s of sprites) s.d.material = s.forward;
      if (clear) {
        clear.effectAsset = classicClear;
        clear.onLoaded();
      }
      if (hero) hero.hero.setMaterial(hero.forward);
    },
  };
}

module.exports = { start, layoutGraph };
