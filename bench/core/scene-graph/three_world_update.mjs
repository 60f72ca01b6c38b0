// The anchor of the world-transform benchmark: the same tree and per-frame changes as the native run, brought
// up to date by three.js. Prints one JSON line: {"nsPerFrame": ..., "leaf": [16 numbers of the last node's
// world matrix]}. Modes:
//   all       100 nodes changed, then updateMatrixWorld from the root (every matrix of the tree recomputed)
//   branches  100 nodes changed, then only the changed branches brought up to date: updateMatrixWorld(true)
//             on each changed node no ancestor of which changed (the engine's own work for such a frame)
//   turning   as all, and the root turned every frame (every matrix changes: the engine's whole-tree frame)
import { Object3D, Quaternion, Vector3 } from 'three';

const count = Number(process.argv[2] || 10000);
const frames = Number(process.argv[3] || 2000);
const warmup = Number(process.argv[4] || 200);
const mode = process.argv[5] || 'all';
const changesPerFrame = 100;
const zAxis = new Vector3(0, 0, 1);

const nodes = [];
for (let i = 0; i < count; ++i) {
  const n = new Object3D();
  n.position.set((i % 7) * 0.1, (i % 5) * 0.1, (i % 3) * 0.1);
  n.quaternion.setFromAxisAngle(zAxis, (i % 11) * 0.05);
  n.scale.set(1 + (i % 2) * 0.01, 1, 1);
  if (i > 0) nodes[Math.floor((i - 1) / 8)].add(n);
  nodes.push(n);
}
const root = nodes[0];
root.updateMatrixWorld();
const q = new Quaternion();
const changed = new Set();

function frame(f) {
  changed.clear();
  for (let k = 0; k < changesPerFrame; ++k) {
    const idx = (f * changesPerFrame + k * 97) % count;
    const n = nodes[idx];
    n.position.x += 0.001;
    q.setFromAxisAngle(zAxis, ((f + k) % 13) * 0.01);
    n.quaternion.copy(q);
    changed.add(n);
  }
  if (mode === 'turning') {
    root.quaternion.setFromAxisAngle(zAxis, (f % 17) * 0.01);
    root.updateMatrixWorld();
  } else if (mode === 'branches') {
    for (const n of changed) {
      let p = n.parent;
      while (p !== null && !changed.has(p)) p = p.parent;
      if (p === null) n.updateMatrixWorld(true);
    }
  } else {
    root.updateMatrixWorld();
  }
}

for (let f = 0; f < warmup; ++f) frame(f);
const start = process.hrtime.bigint();
for (let f = warmup; f < warmup + frames; ++f) frame(f);
const ns = Number(process.hrtime.bigint() - start) / frames;
console.log(JSON.stringify({ nsPerFrame: ns, leaf: Array.from(nodes[count - 1].matrixWorld.elements) }));
