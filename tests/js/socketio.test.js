// jsb.SocketIO against the npm socket.io 4 server and the 0.9 peer: connect, events both ways with JSON,
// tags, endpoints, refusals and close.
const sio = 'http://127.0.0.1:' + __peers.sio;
const sio09 = 'http://127.0.0.1:' + __peers.sio09;
waitDone();
const steps = [];
function next() { const s = steps.shift(); if (s) s(); else done(); }

// Refusals.
steps.push(function() {
  const s = jsb.SocketIO.connect(sio);
  s.tag = 'first';
  checkEq(s.tag, 'first', 'tag reads back');
  s.tag = 12;
  checkEq(s.tag, 'first', 'a non-string tag is refused');
  s.on('x', 'not a function');
  s.on('x', 5);
  checkEq(jsb.SocketIO.close(), undefined, 'close() does nothing');
  s.on('connect', function() {
    s.disconnect();
  });
  s.on('disconnect', function(data) {
    checkEq(data, null, 'disconnect with null');
    next();
  });
});

// 1.x: events with JSON payloads both ways.
steps.push(function() {
  const s = jsb.SocketIO.connect(sio);
  s.on('connect', function(data) {
    checkEq(data, null, 'connect data');
    s.emit('echo', JSON.stringify({ n: 1, list: [1, 2], text: 'a"b' }));
  });
  s.on('echo', function(data) {
    const parsed = JSON.parse(JSON.parse(data));
    checkEq(parsed.n, 1, 'json number');
    checkEq(parsed.text, 'a"b', 'json text with a quotation mark');
    s.emit('echo');
    s.on('echo', function(d) {
      checkEq(d, '""', 'an emit without data comes back as an empty string');
      s.disconnect();
    });
  });
  s.on('disconnect', function() { next(); });
});

// 0.9: version detection by the reply, message and events.
steps.push(function() {
  const s = jsb.SocketIO.connect(sio09);
  s.on('connect', function() { s.send('hello 0.9'); });
  s.on('message', function(data) {
    checkEq(data, 'hello 0.9', '0.9 message');
    s.emit('echo', '{"k":true}');
  });
  s.on('echo', function(data) {
    checkEq(data, '"{\\"k\\":true}"', '0.9 event data');
    s.disconnect();
  });
  s.on('disconnect', function() { next(); });
});

// A send before the endpoint is confirmed reaches "error".
steps.push(function() {
  const s = jsb.SocketIO.connect(sio + '/chat');
  s.on('error', function(data) {
    checkEq(data, 'Client not yet connected', 'early send');
  });
  s.send('too early');
  s.on('connect', function() { s.disconnect(); });
  s.on('disconnect', function() { next(); });
});

next();
