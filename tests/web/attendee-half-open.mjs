// A phone whose link dies without a close (it walked out of the Wi-Fi), through a loopback proxy
// that stops forwarding: the page notices within the bound it states, says the connection is
// lost, says what was pressed meanwhile was not sent and keeps what was typed, and is back once
// the network is; a profile edit made while away is said and sent when the phone is back.
// Arguments: relay host binary, built web folder.
import assert from 'node:assert/strict';
import { startRelay, createRoom, presenter, runChecks, screenshot, startFreezeProxy } from './support/harness.mjs';
import { launchPhones, join, tab } from './attendee-phones.mjs';
import { PING_EVERY_MS, ANSWER_WAIT_MS } from '../../web/attendee/conn.js';

const SLUG = 'walk-talk';
const LOST = 'Connection lost. Reconnecting…';
const NOT_SENT = 'Not connected. Try again in a moment.';
// Page timers on a busy machine may fire late: the bound is checked with room to spare.
const SLACK_MS = 15000;

const relay = await startRelay(process.argv[2], process.argv[3]);
const proxy = await startFreezeProxy(relay.port);
const phones = await launchPhones();
let ok = false;
try {
  const created = await createRoom(relay, { slug: SLUG, title: 'Out of the Wi-Fi', presenterName: 'Ada', languages: ['en', 'de'] });
  const p = await presenter(relay, created);
  let phone;
  const errorToast = (text) => phone.waitForSelector(`.toast.error:text("${text}")`);
  const clearToasts = () => phone.evaluate(() => document.querySelectorAll('.toast').forEach((t) => t.remove()));
  const back = () => phone.waitForSelector('#status', { state: 'hidden', timeout: 60000 });
  const lostWithin = async (ms) => {
    const from = Date.now();
    await phone.waitForSelector(`#status:text("${LOST}")`, { timeout: ms + SLACK_MS });
    return Date.now() - from;
  };

  ok = await runChecks([
    ['a phone joins through the proxy and a poll opens', async () => {
      phone = await phones.phone({ url: `${proxy.base}/m/${SLUG}` }, SLUG, 'en-US');
      await join(phone, 'Walker');
      p.send({ type: 'poll.open', poll: { id: 'p1', type: 'single', question: { en: 'Tea or coffee?' },
        options: [{ id: 'a', texts: { en: 'Tea' } }, { id: 'b', texts: { en: 'Coffee' } }] } });
      await tab(phone, 'poll');
      await phone.waitForSelector('#poll-q:text("Tea or coffee?")');
    }],

    ['with the link frozen the page says the connection is lost within its bound, and a vote is not sent', async () => {
      proxy.freeze();
      const took = await lostWithin(PING_EVERY_MS + ANSWER_WAIT_MS);
      console.log(`# lost after ${took} ms (bound ${PING_EVERY_MS + ANSWER_WAIT_MS} ms)`);
      await screenshot(phone, 'half-open-01-lost');
      await phone.check('#panel-poll label.opt:has-text("Coffee") input');
      await phone.click('#panel-poll button[type=submit]');
      await errorToast(NOT_SENT);
    }, 60000],

    ['once the network is back the page is back and the vote goes through', async () => {
      proxy.thaw();
      await back();
      await clearToasts();
      await phone.click('#panel-poll button[type=submit]');
      await p.next((m) => m.type === 'poll.tally' && m.tally.id === 'p1' && m.tally.total === 1);
    }, 90000],

    ['a question sent into a link that has just died is said as not sent within the answer bound, its text kept', async () => {
      await tab(phone, 'questions');
      await phone.fill('#ask-text', 'Will the slides be online?');
      proxy.freeze();
      const from = Date.now();
      await phone.click('#panel-questions form.card button[type=submit]');
      await errorToast(NOT_SENT);
      await phone.waitForSelector(`#status:text("${LOST}")`);
      const took = Date.now() - from;
      console.log(`# said after ${took} ms (bound ${ANSWER_WAIT_MS} ms)`);
      assert.ok(took < ANSWER_WAIT_MS + SLACK_MS, `took ${took} ms`);
      assert.equal(await phone.inputValue('#ask-text'), 'Will the slides be online?');
      await screenshot(phone, 'half-open-02-question-kept');
      proxy.thaw();
      await back();
      await clearToasts();
      await phone.click('#panel-questions form.card button[type=submit]');
      const asked = await p.next((m) => m.type === 'question.new' && m.question.original === 'Will the slides be online?', 30000);
      assert.equal(asked.question.author.name, 'Walker');
      await phone.waitForFunction(() => document.querySelector('#ask-text').value === '');
    }, 90000],

    ['a profile edit made while the phone is away is said, and sent once it is back', async () => {
      proxy.freeze();
      // The edit is made while the page knows the link is down.
      await lostWithin(PING_EVERY_MS + ANSWER_WAIT_MS);
      await phone.click('#settings-open');
      await phone.click('#settings button:text("Edit profile and language")');
      await phone.fill('#join-name', 'Wanderer');
      await phone.selectOption('#join-lang', 'de');
      await phone.click('#join button[type=submit]');
      await errorToast(NOT_SENT);
      assert.equal(await phone.evaluate(() => window.quorvella.state.you.name), 'Walker');
      proxy.thaw();
      await back();
      // "you" comes from the relay's welcome: the room has the edit.
      await phone.waitForFunction(() => window.quorvella.state.you.name === 'Wanderer' && window.quorvella.state.you.lang === 'de',
        null, { timeout: 30000 });
    }, 90000],
  ]);
  if (phone && phone.errors.length) { console.log(`PAGE ERRORS ${phone.errors.join('; ')}`); ok = false; }
  await p.close();
} finally {
  await phones.close();
  await proxy.close();
  await relay.stop();
}
process.exit(ok ? 0 : 1);
