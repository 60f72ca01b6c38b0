// The web names the showcase's code expects, and the graphics numbers it writes into effect records (the
// graphics layer's enumeration values; the bound module takes them as plain numbers).
globalThis.window = globalThis;
globalThis.GFX = Object.freeze({
  Format: { RG32F: 21, RGB32F: 32, RGBA8: 35, RGBA16UI: 42, RGBA32F: 44 },
  Type: { FLOAT: 13, FLOAT4: 16, SAMPLER2D: 28, SAMPLER_CUBE: 31 },
  Stage: { VERTEX: 0x1, FRAGMENT: 0x10 },
  ClearFlag: { COLOR: 1, DEPTH: 2, STENCIL: 4, ALL: 7, SKYBOX: 8 },
  ComparisonFunc: { EQUAL: 2, LESS_EQUAL: 3 },
  CullMode: { NONE: 0 },
  BlendFactor: { ONE: 1, SRC_ALPHA: 2, ONE_MINUS_SRC_ALPHA: 4 },
});
