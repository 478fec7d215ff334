// The broadcast server on uWebSockets (the "uwebsockets" npm package, installed by the bench
// scripts into bench/node_modules), for comparison. UWS_MODE=send writes each message to every
// socket itself, one send per socket; UWS_MODE=pubsub (the default) publishes it to one topic
// that every socket subscribes to, uWebSockets' own fan-out.
// Prints "PORT <n>" once listening and runs until its standard input ends.
import { createRequire } from 'node:module';

const require = createRequire(new URL('./package.json', import.meta.url));
const uWS = require('uwebsockets');

const pubsub = (process.env.UWS_MODE || 'pubsub') === 'pubsub';
const sockets = new Set();
const app = uWS.App().ws('/ws', {
  compression: uWS.DISABLED,
  maxPayloadLength: 1 << 20,
  maxBackpressure: 64 << 20,
  idleTimeout: 120,
  open: (ws) => {
    if (pubsub) ws.subscribe('all');
    else sockets.add(ws);
  },
  message: (ws, message, isBinary) => {
    if (isBinary) return;
    if (pubsub) app.publish('all', message, false);
    else for (const s of sockets) s.send(message, false);
  },
  close: (ws) => { sockets.delete(ws); },
});
app.listen('127.0.0.1', 0, (token) => {
  if (!token) process.exit(1);
  console.log(`PORT ${uWS.us_socket_local_port(token)}`);
});
process.stdin.resume();
process.stdin.on('end', () => process.exit(0));
