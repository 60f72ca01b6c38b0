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

// Lit, fogged surfaces of the 3D scene: one opaque pass with a colour and an emissive term.
function standard() {
  const s = shader('showcase-standard', 7201, 'standard');
  s.builtins.globals = { blocks: [CAMERA] };
  s.builtins.locals = { blocks: [{ name: 'QNLocal', defines: [] }] };
  s.attributes = [{ name: 'a_position', format: GFX.Format.RGB32F, location: 0 },
                  { name: 'a_normal', format: GFX.Format.RGB32F, location: 1 }];
  s.blocks = [{ binding: 0, name: 'Constants', stageFlags: GFX.Stage.FRAGMENT,
                members: [{ name: 'mainColor', type: GFX.Type.FLOAT4, count: 1 },
                          { name: 'emissive', type: GFX.Type.FLOAT4, count: 1 }] }];
  const e = new jsb.EffectAsset();
  e._name = 'showcase/standard';
  e.shaders = [s];
  e.techniques = [{ name: 'opaque', passes: [{ program: 'showcase-standard' }] }];
  return register(e);
}

// Sprites and masks of the 2D layer: vertices from the batcher, the sprite texture in the local set,
// alpha blending, no depth.
function sprite() {
  const s = shader('showcase-sprite', 7202, 'sprite');
  s.builtins.globals = { blocks: [CAMERA] };
  s.builtins.locals = { blocks: [], samplerTextures: [{ name: 'qn_spriteTexture', defines: [] }] };
  s.attributes = [{ name: 'a_position', format: GFX.Format.RGB32F, location: 0 },
                  { name: 'a_texCoord', format: GFX.Format.RG32F, location: 1 },
                  { name: 'a_color', format: GFX.Format.RGBA32F, location: 2 }];
  const e = new jsb.EffectAsset();
  e._name = 'showcase/sprite';
  e.shaders = [s];
  e.techniques = [{ name: 'transparent', passes: [{
    program: 'showcase-sprite',
    rasterizerState: { cullMode: GFX.CullMode.NONE },
    depthStencilState: { depthTest: false, depthWrite: false },
    blendState: { targets: [{ blend: true, blendSrc: GFX.BlendFactor.SRC_ALPHA, blendDst: GFX.BlendFactor.ONE_MINUS_SRC_ALPHA }] },
  }] }];
  return register(e);
}

// The deferred pipeline's own materials are made from effects of these names when it starts, so they are
// registered before it is made: the G-buffer lighting and the copy to the screen.
function fullScreen(name, program, hash, frag, textures) {
  const s = shader(program, hash, 'fullscreen');
  s.glsl4 = { vert: s.glsl4.vert, frag: fu.getStringFromFile('effects/' + frag + '.frag') };
  s.builtins.globals = { blocks: [CAMERA] };
  s.attributes = [{ name: 'a_position', format: GFX.Format.RG32F, location: 0 },
                  { name: 'a_texCoord', format: GFX.Format.RG32F, location: 1 }];
  s.samplerTextures = textures.map((t, i) => ({ name: t, binding: i, type: GFX.Type.SAMPLER2D, count: 1, stageFlags: GFX.Stage.FRAGMENT }));
  const e = new jsb.EffectAsset();
  e._name = name;
  e.shaders = [s];
  e.techniques = [{ name: 'fullscreen', passes: [{
    program, rasterizerState: { cullMode: GFX.CullMode.NONE }, depthStencilState: { depthTest: false, depthWrite: false },
  }] }];
  return register(e);
}
function deferred() {
  fullScreen('pipeline/deferred-lighting', 'showcase-deferred-lighting', 7203, 'deferred-lighting',
             ['gbuffer_albedoMap', 'gbuffer_normalMap', 'gbuffer_emissiveMap', 'depth_stencil']);
  fullScreen('pipeline/post-process', 'showcase-post-process', 7204, 'post-process', ['outputResultMap']);
}

module.exports = { standard, sprite, deferred };
