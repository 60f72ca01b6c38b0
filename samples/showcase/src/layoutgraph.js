// The render graph's layout graph, written in the format `render.Factory.init(device, bytes)` reads
// (docs/SCRIPTING.md, "The layout graph, field by field"). A game copies this file whole and describes its
// passes, each pass's phases and the descriptor sets of both; `write` gives the bytes:
//
//   const lg = requireModule('layoutgraph');
//   const bytes = lg.write([{ name: 'default', sets: [cameraSet], phases: [{ name: 'default' }] }]);
//   const module = render.Factory.init(device, bytes);
//
// A set is { level, descriptors }: level lg.PER_PASS (a pass's set, set 0 of its programs) or lg.PER_PHASE (a
// phase's, set 3). A descriptor is { name, order, visibility, members } for a uniform block (order
// lg.UNIFORM_BUFFER, members [{ name, type, count }] as the shader declares them, count 0 for the engine's light
// arrays), { name, order: lg.SAMPLER_TEXTURE, visibility, type } for a texture (type lg.Type.SAMPLER2D, ...);
// count (default 1) for arrays. The names are the shader's: a uniform block's descriptor name is its block
// name, and the engine fills its members by their names (the camera's "qn_matViewProj", ...).

// Descriptor kinds, in the order the blocks of a set are laid out (the engine's descriptor type order).
const UNIFORM_BUFFER = 0;
const DYNAMIC_UNIFORM_BUFFER = 1;
const SAMPLER_TEXTURE = 2;
const SAMPLER = 3;
const TEXTURE = 4;
const STORAGE_BUFFER = 5;
const DYNAMIC_STORAGE_BUFFER = 6;
const STORAGE_IMAGE = 7;
const INPUT_ATTACHMENT = 8;
// The graphics layer's descriptor type of each kind above.
const TYPE_OF_ORDER = [0x1, 0x2, 0x10, 0x20, 0x40, 0x4, 0x8, 0x80, 0x100];
// Update levels of a set.
const PER_INSTANCE = 0;
const PER_BATCH = 1;
const PER_PHASE = 2;
const PER_PASS = 3;
// Shader stages (visibility) and the uniform types a block's members take.
const Stage = { VERTEX: 0x1, FRAGMENT: 0x10, COMPUTE: 0x20 };
const Type = { FLOAT: 13, FLOAT2: 14, FLOAT3: 15, FLOAT4: 16, MAT4: 25, SAMPLER2D: 28, SAMPLER_CUBE: 31 };
const NO_PARENT = 4294967295;

// The blob: binary64 little-endian numbers, strings as a number (their length in bytes) and the bytes.
class Blob {
  constructor() {
    this.parts = [];
    this.size = 0;
  }
  number(v) {
    const b = new DataView(new ArrayBuffer(8));
    b.setFloat64(0, v, true);
    this.parts.push(new Uint8Array(b.buffer));
    this.size += 8;
  }
  numbers(list) {
    for (const v of list) this.number(v);
  }
  string(s) {
    const bytes = new TextEncoder().encode(s);
    this.number(bytes.length);
    this.parts.push(bytes);
    this.size += bytes.length;
  }
  bytes() {
    const out = new Uint8Array(this.size);
    let at = 0;
    for (const p of this.parts) {
      out.set(p, at);
      at += p.length;
    }
    return out;
  }
}

// The graph's name tables: a descriptor id per descriptor name, the constants the uniform blocks name.
class Names {
  constructor() {
    this.descriptors = [];
    this.constants = [];
  }
  descriptor(name) {
    let id = this.descriptors.indexOf(name);
    if (id < 0) {
      id = this.descriptors.length;
      this.descriptors.push(name);
    }
    return id;
  }
  constant(name) {
    if (this.constants.indexOf(name) < 0) this.constants.push(name);
  }
}

// One set: its descriptors in blocks of one kind and visibility (ordered by kind, then visibility), the
// bindings numbered through the blocks from 0.
function writeSet(w, names, set) {
  const groups = new Map();
  for (const d of set.descriptors || []) {
    const key = d.order * 1024 + d.visibility;
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(d);
  }
  const blocks = [];
  const uniformBlocks = [];
  const bindingMap = [];
  const bindings = [];
  let offset = 0;
  let capacity = 0;
  let uniformBuffers = 0;
  let samplerTextures = 0;
  for (const key of [...groups.keys()].sort((a, b) => a - b)) {
    const members = groups.get(key);
    const block = { order: members[0].order, visibility: members[0].visibility, offset, capacity: 0, entries: [] };
    for (const d of members) {
      const id = names.descriptor(d.name);
      const count = d.count === undefined ? 1 : d.count;
      const binding = offset + block.capacity;
      block.entries.push([id, d.type || 0, count]);
      bindingMap.push([id, binding]);
      bindings.push([binding, TYPE_OF_ORDER[d.order], count, d.visibility]);
      if (d.order === UNIFORM_BUFFER || d.order === DYNAMIC_UNIFORM_BUFFER) {
        uniformBlocks.push({ id, binding, name: d.name, members: d.members || [] });
        for (const m of d.members || []) names.constant(m.name);
      }
      block.capacity += count;
    }
    offset += block.capacity;
    capacity += block.capacity;
    if (block.order === UNIFORM_BUFFER || block.order === DYNAMIC_UNIFORM_BUFFER) uniformBuffers += block.capacity;
    if (block.order === SAMPLER_TEXTURE) samplerTextures += block.capacity;
    blocks.push(block);
  }
  const slot = set.level === PER_PASS ? 0 : set.level === PER_PHASE ? 3 : set.level === PER_BATCH ? 1 : 2;
  w.numbers([set.level, slot, capacity, uniformBuffers, samplerTextures, blocks.length]);
  for (const b of blocks) {
    w.numbers([b.order, b.visibility, b.offset, b.capacity, b.entries.length]);
    for (const e of b.entries) w.numbers(e);
  }
  uniformBlocks.sort((a, b) => a.id - b.id);
  w.number(uniformBlocks.length);
  for (const u of uniformBlocks) {
    w.numbers([u.id, slot, u.binding]);
    w.string(u.name);
    w.number(u.members.length);
    for (const m of u.members) {
      w.string(m.name);
      w.numbers([m.type, m.count === undefined ? 1 : m.count]);
    }
    w.number(1);
  }
  bindingMap.sort((a, b) => a[0] - b[0]);
  w.number(bindingMap.length);
  for (const p of bindingMap) w.numbers(p);
  w.number(bindings.length);
  for (const b of bindings) w.numbers(b);
}

function writeSets(w, names, sets) {
  const list = (sets || []).slice().sort((a, b) => a.level - b.level);
  w.number(list.length);
  for (const s of list) writeSet(w, names, s);
}

// The bytes of a layout graph of the given passes ([{ name, sets, phases: [{ name, sets }] }]): each pass a
// vertex, each of its phases a vertex under it, no programs (the library adds each effect's when it is
// registered), then the name tables.
function write(passes) {
  const names = new Names();
  const w = new Blob();
  const vertices = passes.reduce((n, p) => n + 1 + (p.phases || []).length, 0);
  const phases = passes.reduce((n, p) => n + (p.phases || []).length, 0);
  w.numbers([vertices, 0, passes.length, phases]);
  let id = 0;
  for (const pass of passes) {
    const passId = id++;
    w.numbers([0, NO_PARENT]);
    w.string(pass.name);
    w.number(0);
    writeSets(w, names, pass.sets);
    w.number(0);  // the stage table
    for (const phase of pass.phases || []) {
      id++;
      w.numbers([1, passId]);
      w.string(phase.name);
      w.number(0);
      writeSets(w, names, phase.sets);
      w.string('');
      w.numbers([0, 0]);  // programs, program index
    }
  }
  w.number(names.descriptors.length);
  for (const n of names.descriptors) w.string(n);
  w.number(names.descriptors.length);
  names.descriptors.forEach((n, i) => {
    w.string(n);
    w.number(i);
  });
  w.number(names.constants.length);
  names.constants.forEach((n, i) => {
    w.string(n);
    w.number(i);
  });
  w.numbers([0, 0]);  // shader names, named layouts
  return w.bytes();
}

module.exports = {
  write,
  UNIFORM_BUFFER, DYNAMIC_UNIFORM_BUFFER, SAMPLER_TEXTURE, SAMPLER, TEXTURE, STORAGE_BUFFER, DYNAMIC_STORAGE_BUFFER,
  STORAGE_IMAGE, INPUT_ATTACHMENT, PER_INSTANCE, PER_BATCH, PER_PHASE, PER_PASS, Stage, Type,
};
