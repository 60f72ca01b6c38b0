// The unlit effect (unlit.vert / unlit.frag beside this file) built from script records: one technique of
// two passes, one shader with its built-ins, defines, attributes and material resources. `k` holds the
// graphics numbers the records use (formats, types, stages); the caller gives them.
function buildUnlitEffect(name, vert, frag, k) {
  const shader = new jsb.IShaderInfo();
  shader.name = 'script-unlit';
  shader.hash = 5151;
  shader.glsl4 = { vert: vert, frag: frag };
  shader.builtins.globals = { blocks: [{ name: 'QNGlobal', defines: [] }, { name: 'QNCamera', defines: [] }] };
  shader.builtins.locals = { blocks: [{ name: 'QNLocal', defines: [] }] };
  shader.defines = [{ name: 'USE_TEXTURE', type: 'boolean' }, { name: 'ALPHA_TEST', type: 'boolean' }];
  const position = new jsb.IAttributeInfo();
  position.name = 'a_position';
  position.format = k.RGB32F;
  shader.attributes = [position, { name: 'a_texCoord', format: k.RG32F, location: 1 }];
  const block = new jsb.IBlockInfo();
  block.binding = 0;
  block.name = 'Constants';
  block.members = [{ name: 'mainColor', type: k.FLOAT4, count: 1 }, { name: 'tilingOffset', type: k.FLOAT4, count: 1 },
                   { name: 'alphaThreshold', type: k.FLOAT, count: 1 }];
  block.stageFlags = k.VERTEX | k.FRAGMENT;
  shader.blocks = [block];
  shader.samplerTextures = [{ name: 'mainTexture', binding: 1, type: k.SAMPLER2D, count: 1, stageFlags: k.FRAGMENT }];

  const effect = new jsb.EffectAsset();
  effect._name = name;
  effect.shaders = [shader];
  effect.techniques = [{ name: 'opaque', passes: [{ program: 'script-unlit' },
                                                 { program: 'script-unlit', defines: { USE_TEXTURE: true } }] }];
  effect.combinations = [{ USE_TEXTURE: [true, false] }];
  return effect;
}

// What the registry gives back for the name, as one line.
function describeEffect(name) {
  const e = jsb.EffectAsset.get(name);
  if (e === null) return 'missing ' + name;
  const s = e.shaders[0];
  return ['found ' + name, 'techniques ' + e.techniques.length, 'passes ' + e.techniques[0].passes.length,
          'shader ' + s.name + ' ' + s.hash, 'blocks ' + s.blocks.map(b => b.name + ':' + b.binding).join(','),
          'textures ' + s.samplerTextures.map(t => t.name + ':' + t.binding).join(','),
          'attributes ' + s.attributes.map(a => a.name + ':' + a.location).join(','),
          'glsl4 ' + (s.getSource('glsl4').vert.length > 0 && s.glsl4.frag.length > 0),
          'all ' + (jsb.EffectAsset.getAll()[name] === e)].join('; ');
}

// Loaded as a module (require) or evaluated as a script: either way the two functions are global.
globalThis.buildUnlitEffect = buildUnlitEffect;
globalThis.describeEffect = describeEffect;
