// The same broadcast server on the npm "ws" package, for comparison.
// Prints "PORT <n>" once listening and runs until its standard input ends.
import { createRequire } from 'node:module';

const require = createRequire(new URL('../tests/package.json', import.meta.url));
const { WebSocketServer } = require('ws');

const wss = new WebSocketServer({ host: '127.0.0.1', port: 0, path: '/ws', perMessageDeflate: false, clientTracking: true });
wss.on('connection', (ws) => {
  ws.on('message', (data, isBinary) => {
    if (isBinary) return;
    for (const client of wss.clients) client.send(data, { binary: false });
  });
});
wss.on('listening', () => console.log(`PORT ${wss.address().port}`));
process.stdin.resume();
process.stdin.on('end', () => process.exit(0));
