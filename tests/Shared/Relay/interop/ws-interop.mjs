// The relay against the npm "ws" client: handshake, echo, fragments, limits, pings, closing.
import assert from 'node:assert/strict';
import net from 'node:net';
import WebSocket from 'ws';
import { startRelay, runChecks } from './relay-peer.mjs';

const relay = await startRelay(process.argv[2]);
const url = `ws://127.0.0.1:${relay.port}/ws`;

function open() {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(url, { perMessageDeflate: false });
    const inbox = [];
    const waiters = [];
    ws.on('message', (data, isBinary) => {
      const item = { text: data.toString('utf8'), isBinary, size: data.length };
      const w = waiters.shift();
      if (w) w(item); else inbox.push(item);
    });
    ws.next = () => new Promise((r) => { const i = inbox.shift(); if (i) r(i); else waiters.push(r); });
    ws.closed = new Promise((r) => ws.on('close', (code, reason) => r({ code, reason: reason.toString('utf8') })));
    ws.on('error', () => {});
    ws.once('open', async () => {
      assert.equal((await ws.next()).text, 'welcome');
      resolve(ws);
    });
    ws.once('unexpected-response', (_, res) => reject(new Error(`status ${res.statusCode}`)));
  });
}

const ok = await runChecks([
  ['echoes text and binary as text', async () => {
    const ws = await open();
    ws.send('héllo ✓');
    assert.deepEqual(await ws.next(), { text: 'héllo ✓', isBinary: false, size: Buffer.byteLength('héllo ✓') });
    ws.send(Buffer.from([0x61, 0xff, 0x62]));
    assert.equal((await ws.next()).text, 'a\ufffdb');
    ws.close(1000);
    assert.equal((await ws.closed).code, 1000);
  }],
  ['assembles a fragmented message', async () => {
    const ws = await open();
    ws.send('one ', { fin: false });
    ws.send('two ', { fin: false });
    ws.send('three', { fin: true });
    assert.equal((await ws.next()).text, 'one two three');
    ws.terminate();
  }],
  ['delivers exactly 1 MiB and closes 1009 above it', async () => {
    const ws = await open();
    ws.send('x'.repeat(1048576));
    assert.equal((await ws.next()).size, 1048576);
    ws.send('x'.repeat(1048577));
    assert.equal((await ws.closed).code, 1009);
  }],
  ['answers pings with pongs', async () => {
    const ws = await open();
    const pong = new Promise((r) => ws.once('pong', (d) => r(d.toString())));
    ws.ping('are you there');
    assert.equal(await pong, 'are you there');
    ws.terminate();
  }],
  ['closes from the server side with code and reason', async () => {
    const ws = await open();
    ws.send('close:4000:replaced');
    assert.deepEqual(await ws.closed, { code: 4000, reason: 'replaced' });
  }],
  ['cuts a long close reason to valid UTF-8', async () => {
    const ws = await open();
    ws.send('close:4003:' + 'é'.repeat(200));
    const closed = await ws.closed;
    assert.equal(closed.code, 4003);
    assert.equal(closed.reason, 'é'.repeat(61));
  }],
  ['broadcasts to every open socket', async () => {
    const peers = await Promise.all([open(), open(), open()]);
    peers[0].send('all:hi');
    for (const p of peers) assert.equal((await p.next()).text, 'all:hi');
    peers.forEach((p) => p.terminate());
  }],
  ['refuses a bad upgrade with 400', async () => {
    const answer = await new Promise((resolve, reject) => {
      const sock = net.connect(relay.port, '127.0.0.1', () =>
        sock.end('GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\nConnection: close\r\n\r\n'));
      let text = '';
      sock.on('data', (d) => { text += d; });
      sock.on('end', () => resolve(text));
      sock.on('error', reject);
    });
    assert.match(answer, /^HTTP\/1\.1 400 Bad Request\r\n/);
    assert.ok(answer.endsWith('\r\n\r\nupgrade failed'));
  }],
]);

await relay.stop();
process.exit(ok ? 0 : 1);
