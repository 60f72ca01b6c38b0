// Minimal web adapter for the hello sample: a window object for code written against the web API.
globalThis.window = globalThis;
