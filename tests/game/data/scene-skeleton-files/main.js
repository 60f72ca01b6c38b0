// Two skeletons read from files (spine/, written by the test) with the animation's own factories: one from the
// JSON file, one from the binary file, each over a text atlas of its own (spine/json, spine/binary) whose page
// images lie beside it: green for the JSON skeleton, blue for the binary one. No texture is handed over from
// script: the engine decodes the page images. Each is attached to a dynamic render entity of a node of the 2D
// layer and drawn by the root's batcher in the forward pipeline's UI phase; each plays "walk" once, mixed
// into a looping "idle", driven by the middleware manager, and logs what its listeners hear. Batching is on:
// the renderer writes world-space vertices (the nodes' offset and scale applied), which the rig's sprite
// program takes as they are; the skeletons stand side by side in the camera's view.
const rig = requireModule('rig');
const say = (text) => console.info('skeletons: ' + text);
const r = rig.start([0.3, 0.1, 0.1]);

// The skeleton's material: the rig's sprite program over the middleware's vertices.
const material = rig.skeletonMaterial('scene/skeleton-files', 'scene-skeleton-files', 8140);

const ACTIVE_IN_HIERARCHY = 16;
const batcher = r.root.getBatcher2D();
const manager = middleware.MiddlewareManager.getInstance();
const made = [
  { tag: 'json', anim: spine.SkeletonAnimation.createWithJsonFile('spine/hero.json', 'spine/json/hero.atlas'), x: -1.8 },
  { tag: 'binary', anim: spine.SkeletonAnimation.createWithBinaryFile('spine/hero.skel', 'spine/binary/hero.atlas', 1),
    x: 1.8 },
];
const holders = [];
for (const m of made) {
  const a = m.anim;
  const sk = a.getSkeleton();
  m.heard = [];
  const note = (kind) => function (e) { m.heard.push(kind + ' ' + e.animation.name + (this === a ? '' : ' (this)')); };
  a.setStartListener(note('start'));
  a.setInterruptListener(note('interrupt'));
  a.setEndListener(note('end'));
  a.setCompleteListenerNative(note('complete'));
  a.setEventListener(function (e, ev) { m.heard.push('event ' + e.animation.name + ' ' + ev.data.name); });
  // Every slot showing an attachment draws it with its page's texture.
  const textured = [];
  for (const slot of sk.slots) {
    if (slot.attachment !== null) textured.push(slot.data.name);
  }
  const node = new jsb.Node('hero-' + m.tag);
  r.scene.addChild(node);
  node.setPositionInternal(m.x, 0, 0, false);
  node.setScaleInternal(0.03, 0.03, 1, false);
  new Uint8Array(node._initAndReturnSharedBuffer())[ACTIVE_IN_HIERARCHY] = 1;
  const entity = new n2d.RenderEntity(1);  // dynamic: the renderer fills its draw infos each frame
  entity.node = node;
  new Uint8Array(entity.getEntitySharedBufferForJS())[10] = 1;  // enabled
  a.setRenderEntity(entity);
  a.setBatchEnabled(true);
  a.setMaterial(material);
  a.setMix('walk', 'idle', 0.25);
  a.setAnimation(0, 'walk', false);
  a.addAnimation(0, 'idle', true);
  a.onEnable();  // the manager updates and renders it from now on
  holders.push(node);
  m.entity = entity;
  say(m.tag + ' bones ' + sk.bones.length + ' textured ' + textured.join(','));
}
batcher.syncRootNodesToNative(holders);

const FRAMES = 8;
const list = [];
for (let i = 0; i < FRAMES; ++i) {
  list.push({ name: 'frame ' + i, run() {
    manager.update(0.2);
    manager.render(0.2);
  } });
}
rig.steps(r, list, () => {
  for (const m of made) say(m.tag + ' heard ' + m.heard.join('|') + ' draws ' + m.entity.getRenderDrawInfosSize());
  rig.finish('skeletons');
});
