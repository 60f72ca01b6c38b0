// The node `ws` client side of the WebSocket benchmark: N sequential echo round trips of one message
// against the given server. Prints the elapsed milliseconds of the round trips (connection excluded).
//   node bench_client.js URL text|binary SIZE COUNT
'use strict';
const { WebSocket } = require('ws');
const [url, kind, sizeText, countText] = process.argv.slice(2);
const size = parseInt(sizeText, 10);
const count = parseInt(countText, 10);
const payload = kind === 'binary' ? Buffer.alloc(size, 7) : 'x'.repeat(size);
const ws = new WebSocket(url);
ws.on('open', () => {
  let left = count;
  const start = process.hrtime.bigint();
  ws.on('message', () => {
    if (--left === 0) {
      const ms = Number(process.hrtime.bigint() - start) / 1e6;
      process.stdout.write(ms.toFixed(3) + '\n');
      ws.close();
      return;
    }
    ws.send(payload, { binary: kind === 'binary' });
  });
  ws.send(payload, { binary: kind === 'binary' });
});
ws.on('error', (e) => {
  process.stderr.write(String(e) + '\n');
  process.exit(1);
});
