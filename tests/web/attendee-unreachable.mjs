// A phone whose socket is down: Ask, Like, Vote and Chat say at once that nothing was sent and keep
// what was typed; a phone that comes back after its relay is gone (a plain End it slept through)
// says within a bound that the talk cannot be reached, keeps the captions it read and keeps
// trying. Arguments: relay host binary, built web folder.
import assert from 'node:assert/strict';
import { startRelay, createRoom, presenter, runChecks, screenshot } from './support/harness.mjs';
import { launchPhones, join, tab } from './attendee-phones.mjs';

const SLUG = 'away-talk';
const NOT_SENT = 'Not connected. Try again in a moment.';

const relay = await startRelay(process.argv[2], process.argv[3]);
const phones = await launchPhones();
let relayUp = true;
let ok = false;
try {
  const created = await createRoom(relay, { slug: SLUG, title: 'A talk that ends', presenterName: 'Ada', languages: ['en'] });
  const p = await presenter(relay, created);
  let phone;
  const errorToast = (text) => phone.waitForSelector(`.toast.error:text("${text}")`);

  ok = await runChecks([
    ['a phone joins, reads a caption, and sees a question, a poll and a presenter chat', async () => {
      phone = await phones.phone(relay, SLUG, 'en-US');
      await join(phone, 'Sleeper');
      p.send({ type: 'segment', id: 1, final: true, lang: 'en', source: 'Welcome to the talk.', texts: {} });
      await phone.waitForSelector('#panel-captions :text("Welcome to the talk.")');
      await tab(phone, 'questions');
      await phone.fill('#ask-text', 'Is there a recording?');
      await phone.click('#panel-questions form.card button[type=submit]');
      await p.ofType('question.new');
      await phone.waitForSelector('article.q button.like:not([disabled])');
      p.send({ type: 'poll.open', poll: { id: 'p1', type: 'single', question: { en: 'Tea or coffee?' },
        options: [{ id: 'a', texts: { en: 'Tea' } }, { id: 'b', texts: { en: 'Coffee' } }] } });
      await tab(phone, 'chat');
      await phone.click('#panel-chat button:text("Chat with the presenter")');
      const opened = await p.ofType('chat.presenter');
      p.send({ type: 'chat.message', chatId: opened.chat.id, text: 'Hello there' });
      await phone.waitForSelector('#panel-chat .msg span:text("Hello there")');
    }],

    ['offline, each press says it was not sent and what was typed stays', async () => {
      await phone.context().setOffline(true);
      await phone.evaluate(() => window.quorvella.channel.drop());
      await phone.waitForSelector('#status:not([hidden])');
      await phone.fill('#chat-text', 'Are you still there?');
      await phone.click('#panel-chat form button[type=submit]');
      await errorToast(NOT_SENT);
      assert.equal(await phone.$eval('#chat-text', (e) => e.value), 'Are you still there?');
      await tab(phone, 'questions');
      await phone.fill('#ask-text', 'One more question?');
      await phone.click('#panel-questions form.card button[type=submit]');
      await errorToast(NOT_SENT);
      assert.equal(await phone.$eval('#ask-text', (e) => e.value), 'One more question?');
      await phone.evaluate(() => document.querySelectorAll('.toast').forEach((t) => t.remove()));
      await phone.click('article.q button.like');
      await errorToast(NOT_SENT);
      await tab(phone, 'poll');
      await phone.evaluate(() => document.querySelectorAll('.toast').forEach((t) => t.remove()));
      await phone.click('#panel-poll label.opt:has-text("Tea")');
      await phone.click('#panel-poll button[type=submit]');
      await errorToast(NOT_SENT);
      assert.equal(await phone.$eval('#panel-poll input[value=a]', (e) => e.checked), true);
      await screenshot(phone, 'unreachable-01-not-sent');
    }],

    ['the talk ends while the phone is away; back online it reads that the talk cannot be reached', async () => {
      await relay.stop();
      relayUp = false;
      await phone.context().setOffline(false);
      await phone.waitForSelector('#status:text("Connection lost. Reconnecting…")');
      await phone.waitForSelector('#status:text("The talk cannot be reached: it may have ended. This page keeps trying.")', { timeout: 70000 });
      await phone.waitForFunction(() => /Cannot be reached/.test(document.querySelector('#room-sub').textContent));
      await tab(phone, 'captions');
      await phone.waitForSelector('#panel-captions :text("Welcome to the talk.")');
      assert.equal(await phone.evaluate(() => window.quorvella.channel.timer !== undefined || !!window.quorvella.channel.ws), true,
        'the page keeps trying');
      await tab(phone, 'questions');
      await phone.click('#panel-questions form.card button[type=submit]');
      await errorToast('The talk cannot be reached right now, so this was not sent.');
      assert.equal(await phone.$eval('#ask-text', (e) => e.value), 'One more question?');
      await screenshot(phone, 'unreachable-02-cannot-be-reached');
    }],

    ['no page threw an error', async () => { assert.deepEqual(phone.errors, []); }],
  ], 90000);
  await p.close().catch(() => {});
} finally {
  await phones.close();
  if (relayUp) await relay.stop();
}
process.exit(ok ? 0 : 1);
