// A small game of our own: counts frames, reports the window and the life cycle, closes its window after
// two seconds of frames and exits when the application closes.
const CLOSE_AFTER_FRAMES = 120;
let frames = 0;
console.info('hello: main.js loaded, window ' + window.innerWidth + 'x' + window.innerHeight);

globalThis.gameTick = function (ms) {
  frames += 1;
  console.info('hello: gameTick ' + frames + ' ' + ms);
  if (frames === CLOSE_AFTER_FRAMES) {
    console.info('hello: closing after ' + frames + ' frames');
    __close();
  }
};

jsb.onResize = function (e) {
  console.info('hello: resize ' + e.width + 'x' + e.height + ' window ' + e.windowId);
};
jsb.onOrientationChanged = function (e) {
  console.info('hello: orientation ' + e.orientation);
};
jsb.onPause = function () {
  console.info('hello: onPause');
};
jsb.onResume = function () {
  console.info('hello: onResume');
};
jsb.onMemoryWarning = function () {
  console.info('hello: onMemoryWarning');
};
function reportTouches(phase, touches, windowId) {
  for (let i = 0; i < touches.length; i++) {
    const t = touches[i];
    console.info('hello: touch ' + phase + ' ' + t.clientX + ',' + t.clientY + ' window ' + windowId);
  }
}
jsb.onTouchStart = function (touches, windowId) { reportTouches('start', touches, windowId); };
jsb.onTouchMove = function (touches, windowId) { reportTouches('move', touches, windowId); };
jsb.onTouchEnd = function (touches, windowId) { reportTouches('end', touches, windowId); };
jsb.onTouchCancel = function (touches, windowId) { reportTouches('cancel', touches, windowId); };
// The game's services through the message channel: initialise the account SDK, then log in. Only the
// site of the login reply is shown; the rest of it is the player's.
const bridge = new ScriptNativeBridge();
bridge.onNative = function (name, arg) {
  if (name === 'sdkInit') {
    console.info('hello: account service ready');
    bridge.sendToNative('login', '');
  } else if (name === 'login') {
    console.info('hello: logged in at ' + JSON.parse(arg).site);
  }
};
bridge.sendToNative('sdkInit', '');

jsb.onClose = function () {
  console.info('hello: onClose after ' + frames + ' frames');
  __exit();
};
