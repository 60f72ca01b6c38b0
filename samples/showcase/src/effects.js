// The showcase's effects, built from records the way an effect file would describe them, registered by
// name and handed to the program library (which compiles each pass when a material first needs it).
const fu = jsb.FileUtils.getInstance();

const CAMERA = { name: 'QNCamera', defines: [] };

function register(effect) {
  jsb.EffectAsset.register(effect);
  jsb.ProgramLib.getInstance().register(effect);
  return effect;
}

function shader(name, hash, file) {
  const s = new jsb.IShaderInfo();
  s.name = name;
  s.hash = hash;
  s.glsl4 = { vert: fu.getStringFromFile('effects/' + file + '.vert'), frag: fu.getStringFromFile('effects/' + file + '.frag') };
  return s;
}

// Lit, fogged surfaces of the 3D scene, in three passes: the base pass (the sun, ambient, fog), the additive
// pass the forward pipeline draws once per punctual light reaching the model (the spot), and the pass that
// writes the model into the shadow maps. `shadeMacros` adds the macros a model kind's vertex stage needs.
// The local set: the model's block, and for skinned and morph models the blocks and texture their vertex
// stage reads (present only in the variants the model's macros select).
const LOCALS = [{ name: 'QNLocal', defines: [] }, { name: 'QNSkinning', defines: ['QN_USE_SKINNING'] },
                { name: 'QNMorph', defines: ['QN_USE_MORPH'] }];
const LOCAL_TEXTURES = [{ name: 'qn_PositionDisplacements', defines: ['QN_USE_MORPH'] }];
// The macros the engine patches in for those models; a variant is compiled per combination in use. The
// pipeline's own "QN_PIPELINE_TYPE" (1 deferred) makes the base pass fill the deferred pipeline's G-buffer.
const MODEL_DEFINES = [
  { name: 'QN_PIPELINE_TYPE', type: 'number', range: [0, 1] },
  { name: 'QN_USE_SKINNING', type: 'boolean' }, { name: 'QN_USE_REAL_TIME_JOINT_TEXTURE', type: 'boolean' },
  { name: 'QN_USE_MORPH', type: 'boolean' }, { name: 'QN_MORPH_TARGET_COUNT', type: 'number', range: [2, 8] },
  { name: 'QN_MORPH_TARGET_HAS_POSITION', type: 'boolean' }, { name: 'QN_MORPH_TARGET_HAS_NORMAL', type: 'boolean' },
  { name: 'QN_MORPH_TARGET_HAS_TANGENT', type: 'boolean' }, { name: 'QN_MORPH_TARGET_USE_TEXTURE', type: 'boolean' },
];
const CONSTANTS = [{ binding: 0, name: 'Constants', stageFlags: GFX.Stage.FRAGMENT,
                     members: [{ name: 'mainColor', type: GFX.Type.FLOAT4, count: 1 },
                               { name: 'emissive', type: GFX.Type.FLOAT4, count: 1 }] }];
const SURFACE_ATTRIBUTES = [{ name: 'a_position', format: GFX.Format.RGB32F, location: 0 },
                            { name: 'a_normal', format: GFX.Format.RGB32F, location: 1 },
                            { name: 'a_joints', format: GFX.Format.RGBA16UI, location: 2, defines: ['QN_USE_SKINNING'] },
                            { name: 'a_weights', format: GFX.Format.RGBA32F, location: 3, defines: ['QN_USE_SKINNING'] }];
function surfaceShader(name, hash, vert, frag, locals) {
  const s = shader(name, hash, vert);
  s.glsl4 = { vert: s.glsl4.vert, frag: fu.getStringFromFile('effects/' + frag + '.frag') };
  s.builtins.globals = { blocks: [CAMERA] };
  s.builtins.locals = { blocks: locals, samplerTextures: LOCAL_TEXTURES };
  s.attributes = SURFACE_ATTRIBUTES;
  s.defines = MODEL_DEFINES;
  s.blocks = CONSTANTS;
  return s;
}
function standard() {
  const base = surfaceShader('showcase-standard', 7201, 'standard', 'standard', LOCALS);
  const add = surfaceShader('showcase-standard-add', 7205, 'standard', 'lit-add',
                            LOCALS.concat([{ name: 'QNForwardLight', defines: [] }]));
  const caster = shader('showcase-shadow', 7206, 'shadow');
  caster.builtins.globals = { blocks: [{ name: 'QNShadow', defines: [] }] };
  caster.builtins.locals = { blocks: [LOCALS[0]] };
  caster.attributes = [SURFACE_ATTRIBUTES[0]];
  const e = new jsb.EffectAsset();
  e._name = 'showcase/standard';
  e.shaders = [base, add, caster];
  e.techniques = [{ name: 'opaque', passes: [
    { program: 'showcase-standard' },
    { program: 'showcase-standard-add', phase: 'forward-add',
      depthStencilState: { depthTest: true, depthWrite: false, depthFunc: GFX.ComparisonFunc.LESS_EQUAL },
      blendState: { targets: [{ blend: true, blendSrc: GFX.BlendFactor.ONE, blendDst: GFX.BlendFactor.ONE }] } },
    { program: 'showcase-shadow', phase: 'shadow-caster' },
  ] }];
  return register(e);
}

// The sky: the skybox resource makes its material from the effect of this name, with the cube map as
// "environmentMap" and the RGBE switch as a define.
function skybox() {
  const s = shader('showcase-skybox', 7207, 'skybox');
  s.builtins.globals = { blocks: [CAMERA] };
  s.attributes = [SURFACE_ATTRIBUTES[0]];
  s.defines = [{ name: 'USE_RGBE_CUBEMAP', type: 'boolean' }];
  s.samplerTextures = [{ name: 'environmentMap', binding: 0, type: GFX.Type.SAMPLER_CUBE, count: 1, stageFlags: GFX.Stage.FRAGMENT }];
  const e = new jsb.EffectAsset();
  e._name = 'pipeline/skybox';
  e.shaders = [s];
  e.techniques = [{ name: 'sky', passes: [{
    program: 'showcase-skybox', priority: 245,
    properties: { environmentMap: { type: GFX.Type.SAMPLER_CUBE, value: 'default' } },
    rasterizerState: { cullMode: GFX.CullMode.NONE },
    depthStencilState: { depthTest: true, depthWrite: false, depthFunc: GFX.ComparisonFunc.LESS_EQUAL },
  }] }];
  return register(e);
}

// Sprites and masks of the 2D layer: vertices from the batcher, the sprite texture in the local set,
// alpha blending, no depth.
function sprite(name, colorMask) {
  const s = shader('showcase-sprite', 7202, 'sprite');
  s.builtins.globals = { blocks: [CAMERA] };
  s.builtins.locals = { blocks: [], samplerTextures: [{ name: 'qn_spriteTexture', defines: [] }] };
  s.attributes = [{ name: 'a_position', format: GFX.Format.RGB32F, location: 0 },
                  { name: 'a_texCoord', format: GFX.Format.RG32F, location: 1 },
                  { name: 'a_color', format: GFX.Format.RGBA32F, location: 2 }];
  // The skeleton draws with variants of this material: tinted (two colours) or in local space.
  s.defines = [{ name: 'TWO_COLORED', type: 'boolean' }, { name: 'USE_LOCAL', type: 'boolean' }];
  const e = new jsb.EffectAsset();
  e._name = name || 'showcase/sprite';
  e.shaders = [s];
  const target = { blend: true, blendSrc: GFX.BlendFactor.SRC_ALPHA, blendDst: GFX.BlendFactor.ONE_MINUS_SRC_ALPHA };
  if (colorMask !== undefined) target.blendColorMask = colorMask;
  e.techniques = [{ name: 'transparent', passes: [{
    program: 'showcase-sprite',
    rasterizerState: { cullMode: GFX.CullMode.NONE },
    depthStencilState: { depthTest: false, depthWrite: false },
    blendState: { targets: [target] },
  }] }];
  return register(e);
}
// A mask's shape: the sprite program writing no colour, so the mask only marks the stencil.
function mask() { return sprite('showcase/mask', 0); }

// The batcher clears a mask's stencil level with the built-in material "default-clear-stencil" before the
// mask draws: a game registers one (jsb.BuiltinResMgr addAsset) before it uses masks. Its quad is in clip
// space; it writes no colour, and the batcher gives it the stencil state.
function clearStencil() {
  const s = shader('showcase-clear-stencil', 7208, 'clear-stencil');
  s.attributes = [{ name: 'a_position', format: GFX.Format.RGB32F, location: 0 }];
  const e = new jsb.EffectAsset();
  e._name = 'showcase/clear-stencil';
  e.shaders = [s];
  e.techniques = [{ name: 'clear', passes: [{
    program: 'showcase-clear-stencil',
    rasterizerState: { cullMode: GFX.CullMode.NONE },
    depthStencilState: { depthTest: false, depthWrite: false },
    blendState: { targets: [{ blend: false, blendColorMask: 0 }] },
  }] }];
  return register(e);
}

// The deferred pipeline's own materials are made from effects of these names when it starts, so they are
// registered before it is made: the G-buffer lighting and the copy to the screen.
function fullScreen(name, program, hash, frag, textures, buffers) {
  const s = shader(program, hash, 'fullscreen');
  s.glsl4 = { vert: s.glsl4.vert, frag: fu.getStringFromFile('effects/' + frag + '.frag') };
  s.builtins.globals = { blocks: [CAMERA] };
  s.attributes = [{ name: 'a_position', format: GFX.Format.RG32F, location: 0 },
                  { name: 'a_texCoord', format: GFX.Format.RG32F, location: 1 }];
  s.samplerTextures = textures.map((t, i) => ({ name: t, binding: i, type: GFX.Type.SAMPLER2D, count: 1, stageFlags: GFX.Stage.FRAGMENT }));
  s.buffers = (buffers || []).map((b, i) => ({ name: b, binding: textures.length + i, memoryAccess: READ_ONLY,
                                              stageFlags: GFX.Stage.FRAGMENT }));
  const e = new jsb.EffectAsset();
  e._name = name;
  e.shaders = [s];
  e.techniques = [{ name: 'fullscreen', passes: [{
    program, rasterizerState: { cullMode: GFX.CullMode.NONE }, depthStencilState: { depthTest: false, depthWrite: false },
  }] }];
  return register(e);
}
// The lighting pass also reads the light culling's buffers (the light list, the per-cluster indices and
// grid) after its four G-buffer textures.
const READ_ONLY = 1;
function deferred() {
  fullScreen('pipeline/deferred-lighting', 'showcase-deferred-lighting', 7203, 'deferred-lighting',
             ['gbuffer_albedoMap', 'gbuffer_normalMap', 'gbuffer_emissiveMap', 'depth_stencil'],
             ['b_qnLightsBuffer', 'b_clusterLightIndicesBuffer', 'b_clusterLightGridBuffer']);
  fullScreen('pipeline/post-process', 'showcase-post-process', 7204, 'post-process', ['outputResultMap']);
}

module.exports = { standard, skybox, sprite, mask, clearStencil, deferred };
