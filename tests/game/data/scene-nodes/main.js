// A small node tree in a scene and a camera the root makes on the main window with a clear colour: each
// frame the forward pipeline clears that camera's target once, and nothing else is drawn.
const rig = requireModule('rig');
const say = (text) => console.info('nodes: ' + text);
const CLEAR = [0.2, 0.4, 0.6];
const r = rig.start(CLEAR);

const base = new jsb.Node('base');
r.scene.addChild(base);
const arm = new jsb.Node('arm');
base.addChild(arm);
const hand = new jsb.Node('hand');
arm.addChild(hand);
const lamp = new jsb.Node('lamp');
base.addChild(lamp);
base.setPositionInternal(1, 0, 0, false);
arm.setPositionInternal(0, 2, 0, false);
hand.setPositionInternal(0, 0, 3, false);

const pre = [];
const post = [];
base.walk((n) => pre.push(n.name), (n) => post.push(n.name));
say('walk ' + pre.join(',') + ' / ' + post.join(','));
say('path ' + hand.getPathInHierarchy() + ' found ' + (base.getChildByPath('arm/hand') === hand) +
    ' child of scene ' + hand.isChildOf(r.scene) + ' scene ' + (hand.getScene() === r.scene));
say('camera on main window ' + (r.camera.window === r.root.mainWindow) + ' cameras ' + r.root.mainWindow.cameras.length);

const FRAMES = 3;
const list = [];
for (let i = 0; i < FRAMES; ++i) {
  list.push({ name: 'frame ' + i, run() { arm.setPositionInternal(0, 2 + i, 0, false); } });
}
rig.steps(r, list, () => rig.finish('nodes'));
