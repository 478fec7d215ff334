// Phones typing while the talk goes on, and phones after its end: captions never scroll a form
// away from the field being typed in, and come back where the reader left them; once the talk has
// ended, asking, liking, voting and chatting are closed and say so, also on a phone that was
// offline at the end and on one whose relay closed the room. Arguments: relay host binary, built
// web folder.
import assert from 'node:assert/strict';
import { screenshot, createRoom, presenter } from './support/harness.mjs';
import { runRoomChecks, join, tab } from './attendee-phones.mjs';

const SLUG = 'typing-talk';
// A phone whose on-screen keyboard is up: the form is taller than what is left of the screen.
const KEYBOARD_UP = { width: 390, height: 460 };

let nextId = 1;
const line = (final, text) => ({ type: 'segment', id: final ? nextId++ : nextId, final, lang: 'en', source: text, texts: {} });
const lines = (n) => Array.from({ length: n }, (_, i) => line(true, `Line ${nextId} of a talk long enough to fill more than one screen of a phone (${i}).`));
const hasSegment = (page, text) => page.waitForFunction((t) => window.quorvella.state.segments.some((s) => s.text === t), text);
const atLive = (page) => page.evaluate(() => window.innerHeight + window.scrollY >= document.body.scrollHeight - 80);

// Types `text` one key at a time into the focused field while the presenter speaks between the
// keys; each spoken update has reached the page before the next key.
async function typeWhileSpeaking(page, p, text) {
  for (const [i, key] of [...text].entries()) {
    await page.keyboard.type(key);
    const spoken = line(i % 3 === 2, `Still speaking while someone types ${i}`);
    p.send(spoken);
    await hasSegment(page, spoken.source);
  }
}

// Where the form is and what it holds, after the typing.
const formState = (page) => page.evaluate(() => {
  const f = document.getElementById('join-name');
  const r = f.getBoundingClientRect();
  return { y: window.scrollY, focused: document.activeElement === f, value: f.value, inView: r.top >= 0 && r.bottom <= window.innerHeight };
});

await runRoomChecks({ slug: SLUG, title: 'Typing through a talk', presenterName: 'Ada', languages: ['en'] }, async ({ relay, phones, p }) => {
  await p.ofType('presenter.welcome').catch(() => p.next(() => true));
  let reader, late, away, poll, other, otherP;

  return [
    ['a reader follows a long talk and a late joiner opens the join form', async () => {
      reader = await phones.phone(relay, SLUG, 'en-US');
      await join(reader, 'Reader');
      for (const m of lines(40)) p.send(m);
      await reader.waitForFunction(() => window.quorvella.state.segments.length >= 40);
      late = await phones.phone(relay, SLUG, 'en-GB');
    }],

    ['a late joiner types its name while captions arrive: the field keeps its place, focus and text', async () => {
      await late.setViewportSize(KEYBOARD_UP);
      await late.waitForSelector('#join-name');
      await late.click('#join-name');
      const before = await late.evaluate(() => window.scrollY);
      await typeWhileSpeaking(late, p, 'Latecomer');
      assert.deepEqual(await formState(late), { y: before, focused: true, value: 'Latecomer', inView: true });
      await screenshot(late, 'typing-01-late-joiner-form');
      await late.click('#join button[type=submit]');
      await late.waitForSelector('#tabs:not([hidden])');
      await late.waitForFunction(() => window.innerHeight + window.scrollY >= document.body.scrollHeight - 80);
    }],

    ['a phone on "Edit profile and language" keeps its field while captions arrive, and comes back at the live line', async () => {
      await reader.setViewportSize(KEYBOARD_UP);
      // The reader is at the live line of the shorter screen.
      await reader.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
      await reader.waitForFunction(() => window.innerHeight + window.scrollY >= document.body.scrollHeight - 80);
      await reader.click('#settings-open');
      await reader.click('#settings button:text("Edit profile and language")');
      await reader.waitForSelector('#join-title:text("Your profile")');
      await reader.fill('#join-name', '');
      const before = await reader.evaluate(() => window.scrollY);
      await typeWhileSpeaking(reader, p, 'Renamed');
      assert.deepEqual(await formState(reader), { y: before, focused: true, value: 'Renamed', inView: true });
      await screenshot(reader, 'typing-02-profile-editor');
      await reader.click('#join button[type=submit]');
      await reader.waitForSelector('#panel-captions:not([hidden])');
      for (const m of lines(2)) p.send(m);
      await hasSegment(reader, `Line ${nextId - 1} of a talk long enough to fill more than one screen of a phone (1).`);
      assert.ok(await atLive(reader));
      assert.equal(await reader.$eval('.jump-live', (b) => b.hidden), true);
    }],

    ['a reader who scrolled up comes back to Captions where it was, with "Jump to live"', async () => {
      await reader.evaluate(() => window.scrollTo(0, 600));
      await reader.waitForSelector('.jump-live:not([hidden])');
      const y = await reader.evaluate(() => window.scrollY);
      await tab(reader, 'questions');
      for (const m of lines(5)) p.send(m);
      await hasSegment(reader, `Line ${nextId - 1} of a talk long enough to fill more than one screen of a phone (4).`);
      await tab(reader, 'captions');
      await reader.waitForFunction(() => window.quorvella.state.tab === 'captions');
      assert.equal(await reader.evaluate(() => window.scrollY), y);
      assert.equal(await reader.$eval('.jump-live', (b) => b.hidden), false);
      await screenshot(reader, 'typing-03-back-where-it-was');
      await reader.click('.jump-live');
      await reader.waitForFunction(() => window.innerHeight + window.scrollY >= document.body.scrollHeight - 80);
    }],

    ['before the end: a question, an open poll and a presenter chat', async () => {
      await reader.setViewportSize({ width: 390, height: 844 });
      await tab(late, 'questions');
      await late.fill('#ask-text', 'Will the slides be shared?');
      await late.click('#panel-questions form.card button[type=submit]');
      const asked = await p.ofType('question.new');
      await tab(reader, 'questions');
      await reader.waitForSelector(`article.q[data-qid="${asked.question.id}"] button.like:not([disabled])`);
      p.send({ type: 'poll.open', poll: { id: 'p1', type: 'single', question: { en: 'Which part was best?' },
        options: [{ id: 'a', texts: { en: 'The start' } }, { id: 'b', texts: { en: 'The end' } }] } });
      await tab(late, 'poll');
      await late.waitForSelector('#poll-q:text("Which part was best?")');
      // A vote the room holds, then another pick never sent.
      await late.check('#panel-poll label.opt:has-text("The start") input');
      await late.click('#panel-poll button[type=submit]');
      await late.waitForSelector('#panel-poll .hint:has-text("your vote is in")');
      await late.check('#panel-poll label.opt:has-text("The end") input');
      await tab(reader, 'chat');
      await reader.click('#panel-chat button:text("Chat with the presenter")');
      const opened = await p.ofType('chat.presenter');
      p.send({ type: 'chat.message', chatId: opened.chat.id, text: 'Thanks for coming!' });
      await reader.waitForSelector('#panel-chat .msg span:text("Thanks for coming!")');
    }],

    ['a phone loses its network just before the end', async () => {
      away = await phones.phone(relay, SLUG, 'en-US');
      await join(away, 'Away');
      await away.context().setOffline(true);
      await away.evaluate(() => window.quorvella.channel.drop());
      await away.waitForSelector('#status:not([hidden])');
    }],

    ['after the end, Ask, Like, Vote and Chat are closed and say the talk has ended', async () => {
      // What End session sends: the threads locked, the room told the talk has ended.
      p.send({ type: 'room.config', threadsLocked: true });
      p.send({ type: 'room.config', ended: true });
      for (const page of [reader, late]) await page.waitForSelector('#ended:not([hidden])');
      await tab(late, 'questions');
      assert.equal(await late.$eval('#ask-text', (e) => e.disabled), true);
      assert.equal(await late.$eval('#panel-questions form.card button[type=submit]', (e) => e.disabled), true);
      await late.waitForSelector('#panel-questions :text("The talk has ended, so questions are closed.")');
      assert.equal(await late.$eval('article.q button.like', (e) => e.disabled), true);
      await screenshot(late, 'typing-04-ended-questions');
      await tab(late, 'poll');
      await late.waitForSelector('#panel-poll :text("The talk has ended")');
      // The pick drawn is not the one the room holds, and can no longer be sent.
      await late.waitForSelector('#panel-poll .hint:has-text("your change was not counted")');
      assert.ok(await late.isChecked('#panel-poll label.opt:has-text("The end") input'));
      assert.deepEqual(await late.$$eval('#panel-poll input, #panel-poll button', (els) => [...new Set(els.map((e) => e.matches(':disabled')))]), [true]);
      await screenshot(late, 'typing-05-ended-poll');
      await reader.waitForSelector('#panel-chat :text("The talk has ended, so chats are closed.")');
      assert.equal(await reader.$eval('#chat-text', (e) => e.matches(':disabled')), true);
      assert.equal(await reader.$eval('#panel-chat form button[type=submit]', (e) => e.matches(':disabled')), true);
      await screenshot(reader, 'typing-06-ended-chat');
      // A question sent all the same is refused by the room, and the phone says why.
      await late.evaluate(() => window.quorvella.send({ type: 'question.ask', text: 'One more thing?' }));
      await late.waitForSelector('.toast.error:text("The talk has ended.")');
    }],

    ['a phone offline at the end comes back to the room and reads that the talk has ended', async () => {
      await away.context().setOffline(false);
      await away.waitForSelector('#ended:not([hidden])');
      await away.waitForFunction(() => /Ended/.test(document.querySelector('#room-sub').textContent));
      assert.equal(await away.$eval('#gone', (e) => e.hidden), true);
      assert.equal(await away.$eval('#status', (e) => e.hidden), true);
      await tab(away, 'questions');
      assert.equal(await away.$eval('#ask-text', (e) => e.disabled), true);
      await screenshot(away, 'typing-07-back-after-the-end');
    }],

    ['a second room with a phone on an open poll', async () => {
      const created = await createRoom(relay, { slug: 'other-talk', title: 'Cut short', languages: ['en'] });
      otherP = await presenter(relay, created);
      other = await phones.phone(relay, 'other-talk', 'en-US');
      await join(other, 'Other');
    }],

    ['a phone whose relay closed its room mid-poll has Ask and Vote closed too', async () => {
      otherP.send({ type: 'poll.open', poll: { id: 'q1', type: 'scale', question: { en: 'How was it?' } } });
      await tab(other, 'poll');
      await other.waitForSelector('#panel-poll .scale button:not([disabled])');
      await relay.endRooms();
      await other.waitForSelector('#ended:not([hidden])');
      await other.waitForSelector('#panel-poll :text("The talk has ended")');
      assert.equal(await other.$eval('#panel-poll .scale button', (e) => e.matches(':disabled')), true);
      await tab(other, 'questions');
      assert.equal(await other.$eval('#ask-text', (e) => e.disabled), true);
      await screenshot(other, 'typing-08-relay-closed-poll');
    }],

    ['no page threw an error', async () => {
      for (const page of [reader, late, away, other]) assert.deepEqual(page.errors, []);
    }],
  ];
}, 90000);
