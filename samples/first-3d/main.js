// A first lit 3D scene: two boxes under a directional light and the sky's ambient colour, seen by a
// perspective camera. Each face is shaded by effects/lit.*:
//   colour = material * (light * max(0, n.l) + ambient)
// It draws a few frames, says what it drew and exits.
const engine = requireModule('engine');  // the set-up every game repeats
const { GFX } = engine;
const say = (text) => console.info('first-3d: ' + text);

const CLEAR = [0.2, 0.4, 0.6];
const LIGHT = { yawDegrees: -30, colour: [1, 0.9, 0.8] };  // travels along (0.5, 0, -0.866)
const AMBIENT = [0.2, 0.25, 0.3];
const BOXES = [
  { name: 'left', at: [-2.5, 0.5, 0], half: 1, colour: [0.8, 0.6, 0.4] },
  { name: 'right', at: [2.5, -0.5, -2], half: 1, colour: [0.4, 0.7, 0.5] },
];
const FRAMES = 5;

const { root, pipeline, scene } = engine.start('first-3d');

// The effect reads positions and normals, the engine's camera and model blocks, and the material's colour.
engine.effect('first-3d/lit', 9101, 'lit', {
  attributes: [{ name: 'a_position', format: GFX.Format.RGB32F, location: 0 },
               { name: 'a_normal', format: GFX.Format.RGB32F, location: 1 }],
  blocks: [{ binding: 0, name: 'Constants', stageFlags: GFX.Stage.FRAGMENT,
             members: [{ name: 'mainColor', type: GFX.Type.FLOAT4, count: 1 }] }],
  builtins: { globals: { blocks: [{ name: 'QNCamera', defines: [] }] },
              locals: { blocks: [{ name: 'QNLocal', defines: [] }] } },
});

// The camera at (0, 0, 10) looking down -z; fov is the vertical field of view in radians.
const camera = engine.camera(root, scene, 'eye', [0, 0, 10], 0);
camera.projectionType = 1;  // perspective
camera.fov = Math.PI / 3;  // 60 degrees
camera.nearClip = 1;
camera.farClip = 50;
camera.clearFlag = GFX.ClearFlag.ALL;
camera.clearColor = { x: CLEAR[0], y: CLEAR[1], z: CLEAR[2], w: 1 };

// The sun: a directional light shines along its node's -z; the node is turned about +y.
const sunNode = new jsb.Node('sun');
scene.addChild(sunNode);
sunNode.setEulerAngles({ x: 0, y: LIGHT.yawDegrees, z: 0 });  // degrees
const sun = new jsb.DirectionalLight();
sun.initialize();
sun.node = sunNode;
sun.color = { x: LIGHT.colour[0], y: LIGHT.colour[1], z: LIGHT.colour[2] };
scene.getRenderScene().setMainLight(sun);

// A box of six faces, four vertices each with its face's normal, so every face is lit flat.
function boxMesh(h) {
  const positions = [];
  const normals = [];
  const indices = [];
  for (const n of [[1, 0, 0], [-1, 0, 0], [0, 1, 0], [0, -1, 0], [0, 0, 1], [0, 0, -1]]) {
    const u = n[0] !== 0 ? [0, 1, 0] : [1, 0, 0];
    const v = [n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]];  // n x u
    const first = positions.length / 3;  // four corners a face, counter-clockwise seen from outside
    for (const [a, b] of [[-1, -1], [1, -1], [1, 1], [-1, 1]]) {
      for (let k = 0; k < 3; ++k) positions.push(h * (n[k] + a * u[k] + b * v[k]));
      normals.push(n[0], n[1], n[2]);
    }
    indices.push(first, first + 1, first + 2, first, first + 2, first + 3);
  }
  return jsb.MeshUtils.createMesh({ positions: Float32Array.from(positions), normals: Float32Array.from(normals),
                                    indices: Uint32Array.from(indices) }, { calculateBounds: true });
}

const models = BOXES.map((box) => {
  const node = new jsb.Node(box.name);
  scene.addChild(node);
  node.setPositionInternal(box.at[0], box.at[1], box.at[2], false);
  const material = new jsb.Material();
  material.initialize({ effectName: 'first-3d/lit' });
  material.setPropertyVec4('mainColor', new jsb.Vec4(box.colour[0], box.colour[1], box.colour[2], 1));
  const h = box.half;
  return engine.model(scene, node, boxMesh(h), material, { x: -h, y: -h, z: -h }, { x: h, y: h, z: h });
});

engine.run(scene);
// The ambient colour, after the scene is active (activating applies the scene's own, the engine's default sky).
const ambient = new jsb.AmbientInfo();
ambient.activate(pipeline.pipelineSceneData.ambient);
ambient.skyColor = { x: AMBIENT[0], y: AMBIENT[1], z: AMBIENT[2], w: 1 };  // rgb 0-1; w, the illuminance, unused here
say(models.length + ' boxes, 1 directional light');

let frame = 0;
globalThis.gameTick = function () {
  root.frameMove(1 / 60, ++frame);
  if (frame === FRAMES) {
    say(FRAMES + ' frames drawn');
    __close();
  }
};
jsb.onClose = function () { __exit(); };
