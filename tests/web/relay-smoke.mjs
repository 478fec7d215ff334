// The harness itself against the real relay: a room made over HTTP, its presenter socket, and
// a phone page opening the join link.
import assert from 'node:assert/strict';
import { startRelay, createRoom, presenter, launchBrowser, runChecks } from './support/harness.mjs';

const relay = await startRelay(process.argv[2]);
const browser = await launchBrowser();
let ok = false;
try {
  ok = await runChecks([
    ['a room is made and its presenter socket is welcomed', async () => {
      const created = await createRoom(relay, { slug: 'smoke-room', title: 'Smoke', languages: ['en', 'es'] });
      assert.equal(created.room.slug, 'smoke-room');
      const p = await presenter(relay, created);
      await p.next((m) => m.type !== undefined);
      await p.close();
    }],
    ['a phone opening the join link gets an answer from the relay', async () => {
      const page = await browser.newPage();
      const res = await page.goto(`${relay.base}/m/smoke-room`);
      assert.equal(res.status(), 200);
      await page.close();
    }],
  ]);
} finally {
  await browser.close();
  await relay.stop();
}
process.exit(ok ? 0 : 1);
