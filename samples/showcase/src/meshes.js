// Meshes of the 3D scene: a box built in script, and a gem loaded from the bundle's binary file
// (meshes/gem.bin, written by gen_assets.py: "QGEM", vertex and index counts, positions, normals, indices).
function box(half) {
  const positions = [];
  const normals = [];
  const indices = [];
  const axes = [[1, 0, 0], [-1, 0, 0], [0, 1, 0], [0, -1, 0], [0, 0, 1], [0, 0, -1]];
  for (const n of axes) {
    // Two tangents of the face; the corners wind counter-clockwise seen from outside.
    const u = n[0] !== 0 ? [0, 1, 0] : [1, 0, 0];
    const v = [n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]];
    const base = positions.length / 3;
    for (const [a, b] of [[-1, -1], [1, -1], [1, 1], [-1, 1]]) {
      for (let k = 0; k < 3; ++k) positions.push(half * (n[k] + a * u[k] + b * v[k]));
      normals.push(n[0], n[1], n[2]);
    }
    indices.push(base, base + 1, base + 2, base, base + 2, base + 3);
  }
  return { positions, normals, indices };
}

function loadGem(path) {
  const bytes = jsb.FileUtils.getInstance().getDataFromFile(path);
  if (!(bytes instanceof ArrayBuffer) || bytes.byteLength < 12) throw new Error('mesh file ' + path + ' is missing');
  const head = new DataView(bytes);
  const magic = String.fromCharCode(head.getUint8(0), head.getUint8(1), head.getUint8(2), head.getUint8(3));
  const vertices = head.getUint32(4, true);
  const count = head.getUint32(8, true);
  if (magic !== 'QGEM' || bytes.byteLength !== 12 + vertices * 24 + count * 4) throw new Error('mesh file ' + path + ' is damaged');
  return {
    positions: new Float32Array(bytes, 12, vertices * 3),
    normals: new Float32Array(bytes, 12 + vertices * 12, vertices * 3),
    indices: new Uint32Array(bytes, 12 + vertices * 24, count),
  };
}

// Index lists go to the engine as 32-bit values; the mesh keeps its bounds (culling and shadows use them).
function toMesh(g) {
  return jsb.MeshUtils.createMesh({ positions: Float32Array.from(g.positions), normals: Float32Array.from(g.normals),
                                    indices: Uint32Array.from(g.indices) }, null, { calculateBounds: true });
}

module.exports = { box, loadGem, toMesh };
