// jsb.WebSocket against the npm `ws` echo server: events, text and binary messages, closes, failures,
// sub-protocols, constants and argument refusals.
const url = 'ws://127.0.0.1:' + __peers.ws + '/echo';
waitDone();
const steps = [];
function next() { const s = steps.shift(); if (s) s(); else done(); }

// Surface: constants on the class and instances, url/URL/protocol, refusals.
steps.push(function() {
  checkEq(jsb.WebSocket.OPEN, 1, 'class OPEN');
  checkEq(jsb.WebSocket.CLOSED, 3, 'class CLOSED');
  let threw = false;
  let made = null;
  try { made = new jsb.WebSocket(''); } catch (e) { threw = true; }
  check(threw || !made || made.readyState === undefined, 'an empty url makes no connection');
  next();
});

// Echo of text (a zero character arrives whole), an ArrayBuffer and a typed array from its offset, then a client close.
steps.push(function() {
  const ws = new jsb.WebSocket(url, ['superchat', 'chat']);
  checkEq(ws.url, url, 'url');
  checkEq(ws.URL, url, 'URL');
  checkEq(ws.protocol, '', 'protocol before open');
  checkEq(ws.readyState, 0, 'CONNECTING');
  checkEq(ws.OPEN, 1, 'instance OPEN');
  checkEq(ws.bufferedAmount, 0, 'bufferedAmount');
  checkEq(ws.extensions, '', 'extensions');
  const got = [];
  ws.onopen = function(ev) {
    checkEq(ev.type, 'open', 'open event');
    check(ev.target === ws, 'target');
    checkEq(this.protocol, 'superchat', 'negotiated protocol');
    checkEq(ws.readyState, 1, 'OPEN');
    ws.send('zero');
    const buf = new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]).buffer;
    ws.send(buf);
    ws.send(new Uint8Array(buf, 4, 8));
    ws.send({});
    ws.send(42);
    ws.send('last');
  };
  ws.onmessage = function(ev) {
    checkEq(ev.type, 'message', 'message event');
    got.push(typeof ev.data === 'string' ? 'text:' + JSON.stringify(ev.data)
                                          : 'bin:' + Array.from(new Uint8Array(ev.data)).join(','));
    if (got.length === 5) {
      checkEq(got.join(' '), 'text:"a\\u0000b" bin:1,2,3,4,5,6,7,8,9,10,11,12 bin:5,6,7,8,9,10,11,12 bin: text:"last"',
              'echoed messages');
      ws.close(3000);
    }
  };
  ws.onclose = function(ev) {
    checkEq(ev.type, 'close', 'close event');
    checkEq(ev.code, 1000, 'our close goes out as a plain close');
    checkEq(ev.wasClean, true, 'clean');
    checkEq(ws.readyState, 3, 'CLOSED');
    next();
  };
});

// The server closes with and without a reason.
steps.push(function() {
  const ws = new jsb.WebSocket(url);
  ws.onopen = function() { ws.send('close-reason'); };
  ws.onclose = function(ev) {
    checkEq(ev.code, 4001, 'server code');
    checkEq(ev.reason, 'bye', 'server reason');
    const bare = new jsb.WebSocket(url);
    bare.onopen = function() { bare.send('close-bare'); };
    bare.onclose = function(e) {
      checkEq(e.code, 1000, 'bare code');
      checkEq(e.reason, 'no_resaon', 'no reason');
      next();
    };
  };
});

// A refused connection: error, then an unclean close with code 0 and reason "onerror".
steps.push(function() {
  const ws = new jsb.WebSocket('ws://127.0.0.1:1/');
  const events = [];
  ws.onerror = function(ev) { events.push(ev.type); };
  ws.onclose = function(ev) {
    events.push(ev.type);
    checkEq(events.join(' '), 'error close', 'failure events');
    checkEq(ev.code, 0, 'code 0');
    checkEq(ev.reason, 'onerror', 'reason');
    checkEq(ev.wasClean, false, 'a failed connection is not clean');
    next();
  };
});

next();
