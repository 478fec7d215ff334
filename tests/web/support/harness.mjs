// What every browser test needs: the real relay (tests/web/RelayHost), rooms made over its HTTP
// API, a presenter socket the test drives, and Debian's Chromium with phone-sized pages.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import WebSocket from 'ws';

// Starts the relay host binary serving webDir (or nothing); resolves { port, base, stop }.
export function startRelay(binary, webDir) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, [webDir || ''], { stdio: ['pipe', 'pipe', 'inherit'] });
    let out = '';
    const timer = setTimeout(() => reject(new Error('relay did not start')), 15000);
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`relay exited with ${code}`)));
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /PORT (\d+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        const port = Number(m[1]);
        const key = /KEY (\S+)/.exec(out);
        resolve({
          port,
          creationKey: key ? key[1] : undefined,
          base: `http://127.0.0.1:${port}`,
          stop: () => new Promise((r) => { child.removeAllListeners('exit'); child.on('exit', r); child.stdin.end(); }),
          // Ends every room as the application does before it stops its relay.
          endRooms: () => new Promise((r) => {
            const seen = out.length;
            const check = () => { if (out.indexOf('ENDED', seen) >= 0) { child.stdout.off('data', check); r(); } };
            child.stdout.on('data', check);
            child.stdin.write('END\n');
          }),
        });
      }
    });
  });
}

// POST /api/rooms; resolves the relay's answer ({ room, presenterToken, joinUrl, relay }).
export async function createRoom(relay, body) {
  const res = await fetch(`${relay.base}/api/rooms`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', ...(relay.creationKey ? { 'x-quorvella-creation-key': relay.creationKey } : {}) },
    body: JSON.stringify(body),
  });
  const json = await res.json();
  if (res.status !== 200) throw new Error(`room creation answered ${res.status}: ${JSON.stringify(json)}`);
  return json;
}

// A socket that keeps every message it gets and can wait for one that matches.
export class Peer {
  constructor(url) {
    this.url = url;
    this.got = [];
    this.waiters = [];
    this.ws = new WebSocket(url);
    this.ws.on('message', (data, binary) => {
      const m = binary ? data : JSON.parse(data.toString());
      this.got.push(m);
      this.waiters = this.waiters.filter((w) => !(w.match(m) && (w.resolve(m), true)));
    });
    this.closed = new Promise((r) => this.ws.on('close', (code, reason) => r({ code, reason: reason.toString() })));
  }
  opened() {
    return new Promise((resolve, reject) => {
      if (this.ws.readyState === WebSocket.OPEN) return resolve(this);
      this.ws.once('open', () => resolve(this));
      this.ws.once('error', reject);
    });
  }
  send(message) { this.ws.send(typeof message === 'string' ? message : JSON.stringify(message)); }
  // Resolves the first message (already received or still to come) for which match is true.
  next(match, ms = 10000) {
    const seen = this.got.find(match);
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const w = { match, resolve };
      this.waiters.push(w);
      setTimeout(() => { this.waiters = this.waiters.filter((x) => x !== w); reject(new Error(`no matching message on ${this.url}`)); }, ms);
    });
  }
  ofType(type, ms) { return this.next((m) => m && m.type === type, ms); }
  close() { this.ws.close(1000, 'done'); return this.closed; }
}

// The presenter socket of a room made by createRoom.
export async function presenter(relay, created) {
  const slug = created.room.slug;
  const url = `ws://127.0.0.1:${relay.port}/ws?room=${slug}&role=presenter&token=${encodeURIComponent(created.presenterToken)}&v=2`;
  return new Peer(url).opened();
}

// Debian's Chromium, headless, with a fresh profile; pages get a phone's viewport.
export async function launchBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 390, height: 844 },
    deviceScaleFactor: 2,
    isMobile: true,
    hasTouch: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  return {
    context,
    newPage: (options = {}) => context.newPage(options),
    close: async () => { await context.close(); fs.rmSync(profile, { recursive: true, force: true }); },
  };
}

// Where screenshots go: QV_SCREENSHOT_DIR when set (to look at them), else nowhere.
export async function screenshot(page, name) {
  const dir = process.env.QV_SCREENSHOT_DIR;
  if (!dir) return;
  fs.mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: path.join(dir, `${name}.png`) });
}

// Runs named async checks one after another, prints one line each and the closing line;
// resolves true when all passed. A check may name its own bound as a third element.
export async function runChecks(checks, ms = 30000) {
  let passed = 0, failed = 0;
  for (const [name, fn, own] of checks) {
    try {
      await withTimeout(fn(), own ?? ms, name);
      passed++;
      console.log(`ok - ${name}`);
    } catch (e) {
      failed++;
      console.log(`not ok - ${name}: ${e && e.stack ? e.stack : e}`);
    }
  }
  console.log(`${passed} passed, ${failed} failed`);
  return failed === 0;
}

export function withTimeout(promise, ms, what) {
  let t;
  return Promise.race([promise, new Promise((_, rej) => { t = setTimeout(() => rej(new Error(`timed out: ${what}`)), ms); })])
    .finally(() => clearTimeout(t));
}

// A TCP relay on loopback in front of `port` that can stop forwarding without closing anything,
// as a phone that walked out of the Wi-Fi sees its link: while frozen, bytes either way are lost
// and new connections are taken but lead nowhere; a connection that lived through a freeze stays
// dead after it, and only connections made after thaw() reach the far side again. freeze('down')
// loses only what comes back: what the phone sends on its open connections still arrives (until
// they close), as when a phone's downlink goes first.
export function startFreezeProxy(port) {
  return new Promise((resolve, reject) => {
    let frozen = false;
    const pairs = new Set();
    const server = net.createServer((inbound) => {
      const pair = { inbound, outbound: null, dead: frozen, deadDown: frozen };
      pairs.add(pair);
      inbound.on('error', () => {});
      inbound.on('close', () => { pairs.delete(pair); if (!pair.dead && pair.outbound) pair.outbound.end(); });
      if (pair.dead) { inbound.resume(); return; }
      const outbound = net.connect(port, '127.0.0.1');
      pair.outbound = outbound;
      outbound.on('error', () => {});
      outbound.on('close', () => { if (!pair.deadDown) inbound.destroy(); });
      inbound.on('data', (chunk) => { if (!pair.dead) outbound.write(chunk); });
      outbound.on('data', (chunk) => { if (!pair.deadDown) inbound.write(chunk); });
    });
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const proxyPort = server.address().port;
      resolve({
        port: proxyPort,
        base: `http://127.0.0.1:${proxyPort}`,
        freeze(direction = 'both') {
          frozen = true;
          for (const pair of pairs) { pair.deadDown = true; if (direction !== 'down') pair.dead = true; }
        },
        thaw() { frozen = false; },
        close: () => new Promise((r) => {
          for (const { inbound, outbound } of pairs) { inbound.destroy(); if (outbound) outbound.destroy(); }
          server.close(() => r());
        }),
      });
    });
  });
}

// A TCP relay on loopback in front of `port` whose way back passes at most `bytesPerSecond`,
// shared by all its connections, as a phone on a saturated hall Wi-Fi gets it; what the phone
// sends passes at once. `sockets` counts the connections made through it.
export function startThrottleProxy(port, bytesPerSecond) {
  return new Promise((resolve, reject) => {
    const TICK_MS = 50;
    const pairs = new Set();
    let connections = 0;
    let turn = 0;
    const server = net.createServer((inbound) => {
      connections++;
      const outbound = net.connect(port, '127.0.0.1');
      const pair = { inbound, outbound, queue: [], queued: 0, ended: false };
      pairs.add(pair);
      const done = () => { pairs.delete(pair); inbound.destroy(); outbound.destroy(); };
      inbound.on('error', () => {});
      outbound.on('error', () => {});
      inbound.on('close', done);
      inbound.on('data', (chunk) => outbound.write(chunk));
      outbound.on('data', (chunk) => {
        pair.queue.push(chunk);
        pair.queued += chunk.length;
        // Held back at the far side rather than piled up here.
        if (pair.queued > 1 << 20) outbound.pause();
      });
      outbound.on('end', () => { pair.ended = true; });
    });
    // Each tick's share goes to the connections in turn, so one large download cannot starve
    // the others.
    const pump = setInterval(() => {
      let budget = Math.round(bytesPerSecond * TICK_MS / 1000);
      const waiting = [...pairs].filter((p) => p.queued > 0 || p.ended);
      for (let i = 0; i < waiting.length && budget > 0; i++) {
        const pair = waiting[(turn + i) % waiting.length];
        while (budget > 0 && pair.queue.length) {
          const head = pair.queue[0];
          const n = Math.min(budget, head.length);
          pair.inbound.write(head.subarray(0, n));
          if (n === head.length) pair.queue.shift(); else pair.queue[0] = head.subarray(n);
          pair.queued -= n;
          budget -= n;
        }
        if (pair.queued < 1 << 19) pair.outbound.resume();
        if (pair.ended && !pair.queue.length) pair.inbound.end();
      }
      turn++;
    }, TICK_MS);
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const proxyPort = server.address().port;
      resolve({
        port: proxyPort,
        base: `http://127.0.0.1:${proxyPort}`,
        get connections() { return connections; },
        close: () => new Promise((r) => {
          clearInterval(pump);
          for (const { inbound, outbound } of pairs) { inbound.destroy(); outbound.destroy(); }
          server.close(() => r());
        }),
      });
    });
  });
}
