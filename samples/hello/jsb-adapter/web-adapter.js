// Minimal web adapter for the hello sample: the names code written against the web API expects.
globalThis.window = globalThis;
if (typeof jsb === 'object' && jsb.window) {
  window.innerWidth = jsb.window.innerWidth;
  window.innerHeight = jsb.window.innerHeight;
}
console.info('hello: web-adapter.js loaded');
