// A small game of our own: counts frames and reports the window size.
let frames = 0;
console.log('hello: main.js loaded');
