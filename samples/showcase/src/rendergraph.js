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

// ---- the layout graph, written by the sample's writer (src/layoutgraph.js, a module a game copies whole) ----
const lg = requireModule('src/layoutgraph');

const mat4 = (name) => ({ name, type: Type.MAT4, count: 1 });
const vec4 = (name) => ({ name, type: Type.FLOAT4, count: 1 });
const CAMERA_MEMBERS = [
  mat4('qn_matView'), mat4('qn_matViewInv'), mat4('qn_matProj'), mat4('qn_matProjInv'), mat4('qn_matViewProj'),
  mat4('qn_matViewProjInv'), vec4('qn_cameraPos'), vec4('qn_surfaceTransform'), vec4('qn_screenScale'),
  vec4('qn_exposure'), vec4('qn_mainLitDir'), vec4('qn_mainLitColor'), vec4('qn_ambientSky'), vec4('qn_ambientGround'),
  vec4('qn_fogColor'), vec4('qn_fogBase'), vec4('qn_fogAdd'), vec4('qn_nearFar'), vec4('qn_viewPort'),
];

// One pass "default" whose set holds the camera block, one phase "default" under it with the forward lights'
// block (its phase set) and the local block (a per-instance set the engine's own local layout stands in for).
function layoutGraph() {
  const block = (name, visibility, members) => ({ name, order: lg.UNIFORM_BUFFER, visibility, members });
  return lg.write([{
    name: 'default',
    sets: [{ level: lg.PER_PASS, descriptors: [block('QNCamera', Stage.VERTEX | Stage.FRAGMENT, CAMERA_MEMBERS)] }],
    phases: [{
      name: 'default',
      sets: [
        { level: lg.PER_PHASE, descriptors: [block('QNForwardLight', Stage.FRAGMENT, [
          { name: 'qn_lightPos', type: Type.FLOAT4, count: 0 }, { name: 'qn_lightColor', type: Type.FLOAT4, count: 0 }])] },
        { level: lg.PER_INSTANCE, descriptors: [block('QNLocal', Stage.VERTEX, [mat4('qn_matWorld'), mat4('qn_matWorldIT')])] },
      ],
    }],
  }]);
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
