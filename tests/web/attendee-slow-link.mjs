// A phone on a slow but live link (about 12,000 bytes a second back, as on a saturated hall
// Wi-Fi) in a busy room, whose welcome is over 150 KiB and so takes longer to arrive than the
// page's answer bound: the phone joins, saves its profile and keeps its one socket for two
// minutes, never saying the connection is lost.
// Arguments: relay host binary, built web folder.
import assert from 'node:assert/strict';
import { startRelay, createRoom, presenter, runChecks, startThrottleProxy, Peer } from './support/harness.mjs';
import { launchPhones, join } from './attendee-phones.mjs';

const SLUG = 'busy-hall';
const DOWN_BYTES_PER_S = 12000;
const QUESTIONS = 200;
const HOLD_MS = 120000;
// The setup's bounds: two hundred sockets of a sanitized relay, fifty at a time, on a loaded machine
// (cold two-core runs took longer than half a minute for the whole).
const ANSWER_MS = 120000;
const SETUP_MS = 300000;

const relay = await startRelay(process.argv[2], process.argv[3]);
const proxy = await startThrottleProxy(relay.port, DOWN_BYTES_PER_S);
const phones = await launchPhones();
let ok = false;
try {
  const created = await createRoom(relay, { slug: SLUG, title: 'A busy hall', presenterName: 'Ada', languages: ['en'] });
  const p = await presenter(relay, created);
  let phone, sockets = 0;

  ok = await runChecks([
    [`${QUESTIONS} attendees ask, and a welcome is over 150 KiB`, async () => {
      const ask = async (i) => {
        const id = `asker-${String(i).padStart(4, '0')}`;
        const peer = new Peer(`ws://127.0.0.1:${relay.port}/ws?room=${SLUG}&uid=${id}&secret=secret-of-${id}-0123456789&v=2`);
        await peer.opened();
        peer.send({ type: 'profile.update', profile: { name: `Asker ${i}`, lang: 'en' } });
        const text = `Question ${i}: ${'how does this part of the talk apply to a team like ours '.repeat(5)}`.slice(0, 280);
        peer.send({ type: 'question.ask', text });
        await peer.next((m) => m.type === 'question.upsert' && m.question.mine, ANSWER_MS);
        await peer.close();
      };
      for (let i = 0; i < QUESTIONS; i += 50) await Promise.all(Array.from({ length: 50 }, (_, k) => ask(i + k)));
      const look = new Peer(`ws://127.0.0.1:${relay.port}/ws?room=${SLUG}&uid=looker-0001&secret=secret-of-looker-0123456789&v=2`);
      const welcome = await look.ofType('welcome', ANSWER_MS);
      const raw = JSON.stringify(welcome);
      await look.close();
      console.log(`# welcome of ${raw.length} bytes, ${Math.round(raw.length / DOWN_BYTES_PER_S)} s at ${DOWN_BYTES_PER_S} bytes a second`);
      assert.ok(raw.length > 150 * 1024, `${raw.length}`);
    }, SETUP_MS],

    ['the phone joins over the slow link on one socket', async () => {
      phone = await phones.phone({ url: `${proxy.base}/m/${SLUG}` }, SLUG, 'en-US', 'light', async (page) => {
        page.on('websocket', () => { sockets++; });
        // Every text the status line shows, however briefly.
        await page.addInitScript(() => {
          window.statusSeen = [];
          addEventListener('DOMContentLoaded', () => {
            const status = document.getElementById('status');
            new MutationObserver(() => { if (!status.hidden && status.textContent) window.statusSeen.push(status.textContent); })
              .observe(status, { childList: true, characterData: true, subtree: true, attributes: true });
          });
        });
      });
      await join(phone, 'Patient', { timeout: 90000 });
      assert.equal(sockets, 1);
    }, 150000],

    ['it saves its profile and keeps that socket for two minutes', async () => {
      await phone.click('#settings-open');
      await phone.click('#settings button:text("Edit profile and language")');
      await phone.fill('#join-name', 'Still here');
      await phone.click('#join button[type=submit]');
      await phone.waitForFunction(() => window.quorvella.state.you && window.quorvella.state.you.name === 'Still here', null, { timeout: 90000 });
      await new Promise((r) => setTimeout(r, HOLD_MS));
      assert.equal(sockets, 1);
      assert.deepEqual(await phone.evaluate(() => window.statusSeen), []);
      assert.equal(await phone.evaluate(() => window.quorvella.channel.ws && window.quorvella.channel.ws.readyState), 1);
    }, HOLD_MS + 120000],
  ]);
  if (phone && phone.errors.length) { console.log(`PAGE ERRORS ${phone.errors.join('; ')}`); ok = false; }
  await p.close();
} finally {
  await phones.close();
  await proxy.close();
  await relay.stop();
}
process.exit(ok ? 0 : 1);
