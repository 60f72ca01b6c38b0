// Loopback peers for the WebSocket and Socket.IO tests, started by the test fixtures. Prints one JSON line
// with the ports, then serves until stdin closes (the fixture ends it that way, or by its process id).
//
//   node server.js [--cert server.pem --key server.key] [--ping-ms N]
//
// ws   echo server: echoes every text and binary message; the sub-protocol offered first among "chat" and
//      "superchat" is chosen. Control texts: "close-reason" (server closes with 4001 "bye"), "close-bare"
//      (1000, no reason), "drop" (connection ended without a close frame), "zero" (answers the text "a",
//      a zero character, "b").
// wss  the same over TLS when a certificate is given.
// sio  Socket.IO 4 (accepting revision-3 clients, which this client's handshake is taken as): namespaces
//      "/" and "/chat"; "echo" events come back as "echo" with the same arguments; "shout" is sent to every
//      socket of the namespace; pings every --ping-ms milliseconds; "/beats" reports each heartbeat it
//      receives as a "beat" event with the milliseconds since the socket connected.
// sio09 a Socket.IO 0.9 peer of our own on `ws` (see Peer09 below).
// raw  a Socket.IO 1.x peer of our own that writes what the game asks for (see rawPeer below).
'use strict';
const fs = require('fs');
const http = require('http');
const https = require('https');
const { WebSocketServer } = require('ws');
const { Server } = require('socket.io');

const args = process.argv.slice(2);
function arg(name, def) {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : def;
}
const pingMs = parseInt(arg('--ping-ms', '25000'), 10);
const cert = arg('--cert', null);
const key = arg('--key', null);

function echoServer(server) {
  const wss = new WebSocketServer({
    server,
    handleProtocols: (protocols) => {
      for (const p of protocols) if (p === 'chat' || p === 'superchat') return p;
      return false;
    },
  });
  wss.on('connection', (ws) => {
    ws.on('message', (data, isBinary) => {
      if (!isBinary) {
        const text = data.toString('utf8');
        if (text === 'close-reason') return ws.close(4001, 'bye');
        if (text === 'close-bare') return ws.close(1000);
        if (text === 'drop') return ws.terminate();
        if (text === 'zero') return ws.send('a\u0000b');
      }
      ws.send(data, { binary: isBinary });
    });
  });
  return wss;
}

// Socket.IO 0.9 over WebSocket: handshake "sid:heartbeat:closeTimeout:websocket" on GET /socket.io/1/,
// then frames "type:id:endpoint:data" on /socket.io/1/websocket/<sid>.
function peer09(server) {
  const sessions = new Set();
  server.on('request', (req, res) => {
    if (req.url.startsWith('/socket.io/1/') && !req.url.startsWith('/socket.io/1/websocket')) {
      const sid = 'sid' + Math.floor(Math.random() * 1e9);
      sessions.add(sid);
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      res.end(sid + ':' + Math.max(1, Math.round(pingMs / 1000)) + ':60:websocket');
      return;
    }
    res.writeHead(404);
    res.end();
  });
  const wss = new WebSocketServer({ noServer: true });
  server.on('upgrade', (req, socket, head) => {
    const m = /^\/socket\.io\/1\/websocket\/([^/?]+)/.exec(req.url);
    if (!m || !sessions.has(m[1])) return socket.destroy();
    wss.handleUpgrade(req, socket, head, (ws) => {
      ws.send('1::');
      const timer = setInterval(() => ws.send('2::'), pingMs);
      ws.on('close', () => clearInterval(timer));
      ws.on('message', (data) => {
        const text = data.toString('utf8');
        const parts = /^(\d)(?::([^:]*)(?::([^:]*)(?::([\s\S]*))?)?)?$/.exec(text);
        if (!parts) return;
        const type = parts[1];
        const endpoint = parts[3] || '';
        const payload = parts[4] || '';
        if (type === '1' && endpoint) ws.send('1::' + endpoint);
        else if (type === '0' && endpoint) ws.send('0::' + endpoint);
        else if (type === '0') ws.close();
        else if (type === '2') ws.send('2::');
        else if (type === '3') ws.send('3::' + endpoint + ':' + payload);
        else if (type === '5') {
          const ev = JSON.parse(payload);
          if (ev.name === 'echo') ws.send('5::' + endpoint + ':' + JSON.stringify({ name: 'echo', args: ev.args }));
        }
      });
    });
  });
}

// A raw 1.x peer that pings: the handshake reply announces a 500 ms ping interval; on the WebSocket it
// connects "/", sends the engine pings "2probe" and "2", and reports each answer back as the event "pong"
// with the answer's text; "3probe" from the client is answered with "3probe" so the client upgrades.
function pingPeer(server) {
  server.on('request', (req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/plain' });
    res.end('0{"sid":"pingsid","upgrades":[],"pingInterval":500,"pingTimeout":5000}');
  });
  const wss = new WebSocketServer({ noServer: true });
  server.on('upgrade', (req, socket, head) => {
    wss.handleUpgrade(req, socket, head, (ws) => {
      ws.on('message', (data) => {
        const text = data.toString('utf8');
        if (text.startsWith('3')) ws.send('42' + JSON.stringify(['pong', text]));
        if (text === '5') ws.send('42' + JSON.stringify(['upgraded', '5']));
        if (text === 'go') ws.send('2probe');
      });
      ws.send('40');
      ws.send('2probe');
      ws.send('2');
      ws.send('3probe');
    });
  });
}

// A raw 1.x peer for frames no Socket.IO server writes: the handshake reply, then "40" (connected to
// "/") on the WebSocket. The event "send" with a text writes that text as one frame, followed by the
// event "after" with the same text, so a game sees whether its session went on past the frame.
function rawPeer(server) {
  server.on('request', (req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/plain' });
    res.end('0{"sid":"rawsid","upgrades":[],"pingInterval":25000,"pingTimeout":60000}');
  });
  const wss = new WebSocketServer({ noServer: true });
  server.on('upgrade', (req, socket, head) => {
    wss.handleUpgrade(req, socket, head, (ws) => {
      ws.on('message', (data) => {
        const text = data.toString('utf8');
        if (!text.startsWith('42')) return;
        let ev;
        try {
          ev = JSON.parse(text.slice(2));
        } catch (e) {
          return;
        }
        if (!Array.isArray(ev) || ev[0] !== 'send') return;
        const frame = typeof ev[1] === 'string' ? ev[1] : JSON.stringify(ev[1]);
        ws.send(frame);
        ws.send('42' + JSON.stringify(['after', frame]));
      });
      ws.send('40');
    });
  });
}

function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

async function main() {
  const ports = {};
  const plain = http.createServer((req, res) => {
    res.writeHead(404);
    res.end();
  });
  echoServer(plain);
  ports.ws = await listen(plain);
  if (cert && key) {
    const secure = https.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) });
    echoServer(secure);
    ports.wss = await listen(secure);
  }

  const sioHttp = http.createServer();
  const io = new Server(sioHttp, { allowEIO3: true, pingInterval: pingMs, pingTimeout: 60000, cors: { origin: '*' } });
  function wire(nsp) {
    nsp.on('connection', (socket) => {
      socket.on('echo', (...a) => socket.emit('echo', ...a));
      socket.on('shout', (...a) => nsp.emit('shout', ...a));
      socket.on('bye', () => socket.disconnect(true));
    });
  }
  wire(io.of('/'));
  wire(io.of('/chat'));
  // "/beats": each heartbeat (engine ping) of the connection comes back as the event "beat" with the
  // milliseconds since the socket connected, so a client sees when its heartbeats arrived.
  io.of('/beats').on('connection', (socket) => {
    const since = Date.now();
    socket.conn.on('packet', (packet) => {
      if (packet.type === 'ping') socket.emit('beat', Date.now() - since);
    });
  });
  ports.sio = await listen(sioHttp);

  const s09 = http.createServer();
  peer09(s09);
  ports.sio09 = await listen(s09);

  const ping = http.createServer();
  pingPeer(ping);
  ports.ping = await listen(ping);

  const raw = http.createServer();
  rawPeer(raw);
  ports.raw = await listen(raw);

  process.stdout.write(JSON.stringify(ports) + '\n');
  process.stdin.on('end', () => process.exit(0));
  process.stdin.on('close', () => process.exit(0));
  process.stdin.resume();
}

main().catch((e) => {
  process.stderr.write(String(e && e.stack || e) + '\n');
  process.exit(1);
});
