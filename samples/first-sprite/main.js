// A first textured sprite: a 64-point square showing a 4x4 texture of four coloured quarters, drawn by the 2D
// batcher under a camera of the game's own. A touch puts the sprite's centre under the finger and plays a
// sound; once the sound has finished the game closes.
const engine = requireModule('engine');
const { GFX, FLOATS_PER_VERTEX } = engine;
const say = (text) => console.info('first-sprite: ' + text);

const CLEAR = [0.1, 0.1, 0.1];
const SIZE = 64;                       // points
const START = { x: 0, y: 40 };         // the centre, canvas points from the screen's centre, y up
const UI_2D = 1 << 25;                 // the layer bit of 2D nodes
const { root, scene } = engine.start('first-sprite');

engine.effect('first-sprite/sprite', 9201, 'sprite', {
  attributes: [{ name: 'a_position', format: GFX.Format.RGB32F, location: 0 },
               { name: 'a_texCoord', format: GFX.Format.RG32F, location: 1 },
               { name: 'a_color', format: GFX.Format.RGBA32F, location: 2 }],
  builtins: { globals: { blocks: [{ name: 'QNCamera', defines: [] }] },
              locals: { blocks: [], samplerTextures: [{ name: 'qn_spriteTexture', defines: [] }] } },
}, {
  rasterizerState: { cullMode: GFX.CullMode.NONE },
  depthStencilState: { depthTest: false, depthWrite: false },
  blendState: { targets: [{ blend: true, blendSrc: GFX.BlendFactor.SRC_ALPHA, blendDst: GFX.BlendFactor.ONE_MINUS_SRC_ALPHA }] },
});
const material = new jsb.Material();
material.initialize({ effectName: 'first-sprite/sprite' });

// Quarters, as the texture's rows run from the top: red | green over blue | yellow.
const QUARTERS = [[255, 0, 0], [0, 255, 0], [0, 0, 255], [255, 255, 0]];
const texels = new Uint8Array(4 * 4 * 4);
for (let i = 0; i < 16; ++i) {
  const quarter = ((i >> 3) << 1) | ((i & 3) >> 1);  // row 0-1 top, column 0-1 left
  texels.set(QUARTERS[quarter].concat([255]), i * 4);
}
const texture = engine.texture(4, 4, texels);

// The 2D camera: orthographic, one canvas unit a point (orthoHeight: half the screen's height), origin at the
// screen's centre, seeing only nodes of the UI_2D layer.
const camera = engine.camera(root, scene, 'camera-2d', [0, 0, 1000], 0);
camera.projectionType = 0;  // orthographic
camera.orthoHeight = jsb.window.innerHeight / 2;
camera.nearClip = 1;
camera.farClip = 2000;
camera.visibility = UI_2D;
camera.clearFlag = GFX.ClearFlag.ALL;
camera.clearColor = { x: CLEAR[0], y: CLEAR[1], z: CLEAR[2], w: 1 };

// The canvas and the sprite's node; the sprite's quad is in the node's space, centred on it.
const canvas = new jsb.Node('canvas');
scene.addChild(canvas);
const node = new jsb.Node('sprite');
canvas.addChild(node);
for (const n of [canvas, node]) {
  n.setLayer(UI_2D);
  engine.activate(n);
}
node.setPositionInternal(START.x, START.y, 0, false);

// The quad in one mesh buffer. The batcher fills each vertex's world position and colour; the game writes the
// texture coordinates (floats 3-4): the whole texture, v = 0 (its top row) at the quad's top.
const mb = engine.meshBuffer(root, 1);
const sprite = engine.quad(mb, node, material, texture, SIZE, SIZE);
sprite.colour.set([255, 255, 255, 255], 4);  // white (bytes 0-255): the texture as it is
sprite.colour[9] = 1;                        // colour changed
const UVS = [[0, 1], [1, 1], [0, 0], [1, 0]];  // bottom left, bottom right, top left, top right
UVS.forEach((uv, v) => mb.vertices.set(uv, v * FLOATS_PER_VERTEX + 3));
mb.batcher.syncRootNodesToNative([canvas]);
engine.run(scene);
say('sprite at ' + START.x + ',' + START.y);

// A touch in window points (y down from the top left) moves the sprite there in canvas points, and sounds.
jsb.onTouchStart = function (touches) {
  const t = touches[0];
  const x = t.clientX - jsb.window.innerWidth / 2;
  const y = jsb.window.innerHeight / 2 - t.clientY;
  node.setPositionInternal(x, y, 0, false);
  sprite.draw.vertDirty = true;  // the batcher writes the moved vertices again
  const id = jsb.AudioEngine.play2d('sounds/tap.wav', false, 1);
  say('touch at ' + t.clientX + ',' + t.clientY + ', sprite to ' + x + ',' + y + ', sound ' + (id >= 0 ? 'started' : 'failed'));
  if (id >= 0) jsb.AudioEngine.setFinishCallback(id, (_, path) => { say('sound ' + path + ' finished'); __close(); });
};

let frame = 0;
globalThis.gameTick = function () {
  root.frameMove(1 / 60, ++frame);
};
jsb.onClose = function () { __exit(); };
