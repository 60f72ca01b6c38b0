// The anchor of the world-transform benchmark: the same 10,000-node tree and per-frame changes as the
// native run, brought up to date with three.js's updateMatrixWorld. Prints one JSON line:
// {"nsPerFrame": ..., "leaf": [16 numbers of the last node's world matrix]}.
import { Object3D, Quaternion, Vector3 } from 'three';

const count = Number(process.argv[2] || 10000);
const frames = Number(process.argv[3] || 2000);
const warmup = Number(process.argv[4] || 200);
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
const q = new Quaternion();

function frame(f) {
  for (let k = 0; k < changesPerFrame; ++k) {
    const idx = (f * changesPerFrame + k * 97) % count;
    const n = nodes[idx];
    n.position.x += 0.001;
    q.setFromAxisAngle(zAxis, ((f + k) % 13) * 0.01);
    n.quaternion.copy(q);
  }
  root.updateMatrixWorld();
}

for (let f = 0; f < warmup; ++f) frame(f);
const start = process.hrtime.bigint();
for (let f = warmup; f < warmup + frames; ++f) frame(f);
const ns = Number(process.hrtime.bigint() - start) / frames;
console.log(JSON.stringify({ nsPerFrame: ns, leaf: Array.from(nodes[count - 1].matrixWorld.elements) }));
