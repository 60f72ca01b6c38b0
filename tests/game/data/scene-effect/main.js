// The unlit effect of the shared test effects (effects/builtin-unlit: GLSL of our own and the script that
// builds the effect from records: one technique of two passes, one shader with its built-ins, defines,
// attributes, a block and a texture) as a game uses it: built, registered and found by name, taken by the
// program library, and drawn by a material on a square for one frame of the classic forward pipeline, so the
// device translates the programs of both passes (GLSL to SPIR-V to MSL); the material's defines give the
// second pass the texture. The report gives the descriptors the script gave and what each pass's translated
// program bound (the read-back host's `readback.program`): per block "set.binding:size@slot", per sampled
// texture "set.binding@texture/sampler", and the slots the Metal sources declare.
const rig = requireModule('rig');
require('effects/builtin-unlit/unlit-effect.js');
const say = (text) => console.info('effect: ' + text);
const r = rig.start([0, 0, 0]);

const NAME = 'scene/script-unlit';
say('before ' + describeEffect(NAME));
const effect = buildUnlitEffect(NAME, rig.read('effects/builtin-unlit/unlit.vert'),
                                rig.read('effects/builtin-unlit/unlit.frag'), K);
jsb.EffectAsset.register(effect);
say(describeEffect(NAME));
say('same ' + (jsb.EffectAsset.get(NAME) === effect));

const lib = jsb.ProgramLib.getInstance();
lib.register(effect);
const template = lib.getTemplate('script-unlit');
say('library ' + (template ? template.name + ' of ' + template.effectName : 'none'));

// What the script gave, as the records hold it: the shader's block and texture descriptors.
const shader = effect.shaders[0];
say('given ' + shader.blocks.map((b) => 'block ' + b.name + ' binding ' + b.binding + ' members ' +
                                        b.members.map((m) => m.name + ':' + m.type + 'x' + m.count).join(','))
                     .concat(shader.samplerTextures.map((t) => 'texture ' + t.name + ' binding ' + t.binding + ' type ' +
                                                           t.type))
                     .join('; '));

const mat = new jsb.Material();
mat.initialize({ effectAsset: effect, defines: [{}, { USE_TEXTURE: true }] });
mat.setPropertyVec4('mainColor', new jsb.Vec4(1, 0.5, 0.25, 1));
mat.setPropertyVec4('tilingOffset', new jsb.Vec4(1, 1, 0, 0));
mat.setPropertyTextureBase('mainTexture', rig.texture(2, 2, [255, 255, 255, 255]), 1);

// A square with the two attributes the shader declares (position and texture coordinates).
function square(half) {
  return { mesh: jsb.MeshUtils.createMesh({
    positions: [-half, -half, 0, half, -half, 0, half, half, 0, -half, half, 0],
    uvs: [0, 0, 1, 0, 1, 1, 0, 1],
    indices: [0, 1, 2, 0, 2, 3],
  }), min: { x: -half, y: -half, z: 0 }, max: { x: half, y: half, z: 0 } };
}

// The slots a Metal source declares for a kind ("buffer", "texture"), sorted.
function slots(source, kind) {
  const found = [];
  const re = new RegExp('\\[\\[' + kind + '\\((\\d+)\\)\\]\\]', 'g');
  let m;
  while ((m = re.exec(source)) !== null) found.push(Number(m[1]));
  return found.sort((a, b) => a - b).join(',');
}

function report() {
  mat.getPasses().forEach((pass, i) => {
    const p = typeof readback === 'object' ? readback.program(pass.getShaderVariant()) : null;
    if (!p) {
      say('pass ' + i + ' program none');
      return;
    }
    const bySlot = (a, b) => a.set - b.set || a.binding - b.binding;
    say('pass ' + i + ' program ' + p.name);
    say('pass ' + i + ' blocks ' + p.blocks.sort(bySlot).map((b) => b.set + '.' + b.binding + ':' + b.size + '@' + b.slot)
                                      .join(' '));
    say('pass ' + i + ' samplers ' + p.samplers.sort(bySlot).map((t) => t.set + '.' + t.binding + '@' + t.texture + '/' +
                                                                   t.sampler).join(' '));
    say('pass ' + i + ' fragment textures ' + slots(p.fragment, 'texture') + ' buffers ' + slots(p.fragment, 'buffer'));
    say('pass ' + i + ' vertex buffers ' + slots(p.vertex, 'buffer'));
  });
}

rig.steps(r, [
  { name: 'draw', run() {
      const node = new jsb.Node('square');
      r.scene.addChild(node);
      rig.addModel(r.scene, node, square(1), mat);
    },
    report },
], () => {
  jsb.EffectAsset.remove(NAME);
  say('after ' + describeEffect(NAME));
  rig.finish('effect');
});
