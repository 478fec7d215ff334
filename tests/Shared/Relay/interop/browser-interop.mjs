// A real browser against the relay: Debian's Chromium loads a page from the relay's web folder
// and talks to it over a browser WebSocket.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { startRelay, runChecks } from './relay-peer.mjs';

const web = fs.mkdtempSync(path.join(os.tmpdir(), 'relay-web-'));
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'relay-chromium-'));
fs.writeFileSync(path.join(web, 'index.html'), `<!doctype html><meta charset="utf-8"><title>relay</title>
<script type="module" src="/app.js"></script>`);
fs.writeFileSync(path.join(web, 'app.js'), `
window.talk = (messages) => new Promise((resolve, reject) => {
  const ws = new WebSocket('ws://' + location.host + '/ws');
  const got = [];
  ws.onmessage = (e) => {
    got.push(typeof e.data === 'string' ? e.data : 'binary');
    if (got.length === messages.length + 1) ws.close(1000, 'done');
  };
  ws.onopen = () => messages.forEach((m) => ws.send(m));
  ws.onclose = (e) => resolve({ got, code: e.code, reason: e.reason });
  ws.onerror = () => {};
  setTimeout(() => reject(new Error('no answer')), 10000);
});
window.closedBy = (command) => new Promise((resolve) => {
  const ws = new WebSocket('ws://' + location.host + '/ws');
  ws.onopen = () => ws.send(command);
  ws.onclose = (e) => resolve({ code: e.code, reason: e.reason, clean: e.wasClean });
});
window.ready = true;
`);

const relay = await startRelay(process.argv[2], web);
// A fresh profile folder each run (the persistent context passes it as --user-data-dir).
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
let ok = false;
try {
  const page = await browser.newPage();
  ok = await runChecks([
    ['serves the page and its module from the web folder', async () => {
      const res = await page.goto(`http://127.0.0.1:${relay.port}/`);
      assert.equal(res.status(), 200);
      await page.waitForFunction(() => window.ready === true);
    }],
    ['echoes messages over a browser WebSocket', async () => {
      const big = 'z'.repeat(70000);
      const r = await page.evaluate((b) => window.talk(['hello', 'ünïcödé ✓', b]), big);
      assert.deepEqual(r.got, ['welcome', 'hello', 'ünïcödé ✓', big]);
      assert.equal(r.code, 1000);
    }],
    ['reports a server-side close with its code and reason', async () => {
      const r = await page.evaluate(() => window.closedBy('close:4000:replaced'));
      assert.deepEqual(r, { code: 4000, reason: 'replaced', clean: true });
    }],
    ['keeps files outside the web folder out of reach', async () => {
      const r = await page.evaluate(async () => (await fetch('/..%2f..%2fetc%2fpasswd')).status);
      assert.equal(r, 404);
    }],
  ]);
} finally {
  await browser.close();
  await relay.stop();
  fs.rmSync(web, { recursive: true, force: true });
  fs.rmSync(profile, { recursive: true, force: true });
}
process.exit(ok ? 0 : 1);
