// Script to native and back: the native side answers "echo" on the next tick with the same argument.
const bridge = new ScriptNativeBridge();
const received = [];
bridge.onNative = function() {
  received.push(Array.from(arguments));
  if (received.length < 3) return;
  checkEq(JSON.stringify(received[0]), '["echo","{\\"n\\":1}"]', 'name and argument');
  checkEq(received[1].length, 1, 'no argument: onNative gets the name only');
  checkEq(received[2].length, 1, 'an empty argument: the name only');
  done();
};
check(typeof bridge.onNative === 'function', 'onNative reads back');
waitDone();
bridge.sendToNative('echo', '{"n":1}');
bridge.sendToNative('echo');
bridge.sendToNative('echo', '');
checkEq(received.length, 0, 'answers come later, not inside sendToNative');
