// Phones at the live caption line and at the end of the talk: a late joiner opens at the live
// line and follows it until it scrolls up; the end of the talk is said both while the room stays
// for the recap and when the relay closes it. Arguments: relay host binary, built web folder.
import assert from 'node:assert/strict';
import { screenshot } from './support/harness.mjs';
import { runRoomChecks, join, tab } from './attendee-phones.mjs';

const atLive = (page) => page.evaluate(() => window.innerHeight + window.scrollY >= document.body.scrollHeight - 80);
const lines = (from, to) => Array.from({ length: to - from }, (_, i) => ({
  type: 'segment', id: from + i, final: true, lang: 'en',
  source: `Line ${from + i} of a talk that goes on long enough to fill more than one screen of a phone.`, texts: {},
}));

await runRoomChecks({ slug: 'ended-talk', title: 'Ending well', presenterName: 'Ada', languages: ['en'] }, async ({ relay, phones, p }) => {
  await p.ofType('presenter.welcome').catch(() => p.next(() => true));
  let early, late, waiting, onPoll, onQuestions;

  return [
    ['a phone that joins late opens at the live line and follows it', async () => {
      early = await phones.phone(relay, 'ended-talk', 'en-US');
      await join(early, 'Early');
      for (const m of lines(1, 60)) p.send(m);
      await early.waitForSelector('.captions p:text("Line 59 of")');
      late = await phones.phone(relay, 'ended-talk', 'en-GB');
      await join(late, 'Late');
      await late.waitForSelector('.captions p:text("Line 59 of")');
      await late.waitForFunction(() => window.innerHeight + window.scrollY >= document.body.scrollHeight - 80);
      p.send(lines(60, 61)[0]);
      await late.waitForSelector('.captions p:text("Line 60 of")');
      await late.waitForFunction(() => window.innerHeight + window.scrollY >= document.body.scrollHeight - 80);
      assert.equal(await late.$eval('.jump-live', (b) => b.hidden), true);
      await screenshot(late, 'ended-01-late-joiner-at-live');
    }],

    ['a reader who scrolled up stays there, and "Jump to live" brings them back', async () => {
      await late.evaluate(() => window.scrollTo(0, 0));
      await late.waitForSelector('.jump-live:not([hidden])');
      for (const m of lines(61, 66)) p.send(m);
      await late.waitForSelector('.captions p:text("Line 65 of")');
      assert.equal(await late.evaluate(() => window.scrollY), 0);
      await screenshot(late, 'ended-02-jump-to-live');
      await late.click('.jump-live');
      await late.waitForFunction(() => window.innerHeight + window.scrollY >= document.body.scrollHeight - 80);
      assert.equal(await late.$eval('.jump-live', (b) => b.hidden), true);
    }],

    ['coming back to the Captions tab opens at the live line', async () => {
      await tab(late, 'questions');
      for (const m of lines(66, 70)) p.send(m);
      await tab(late, 'captions');
      await late.waitForSelector('.captions p:text("Line 69 of")');
      await late.waitForFunction(() => window.innerHeight + window.scrollY >= document.body.scrollHeight - 80);
      assert.ok(await atLive(late));
    }],

    ['an ended talk whose room stays for the recap says so and keeps the link', async () => {
      waiting = await phones.phone(relay, 'ended-talk', 'en-US');
      await waiting.waitForSelector('#join-name');
      p.send({ type: 'room.config', ended: true });
      for (const page of [early, late]) {
        await page.waitForSelector('#ended:not([hidden])');
        await page.waitForFunction(() => /Ended/.test(document.querySelector('#room-sub').textContent));
      }
      await screenshot(early, 'ended-03-talk-ended-room-kept');
    }],

    ['the recap offered at the end is seen on the Captions, Poll and Questions tabs, wherever the phone is', async () => {
      onPoll = await phones.phone(relay, 'ended-talk', 'en-US');
      await join(onPoll, 'Polly');
      await tab(onPoll, 'poll');
      onQuestions = await phones.phone(relay, 'ended-talk', 'en-US');
      await join(onQuestions, 'Quinn');
      await tab(onQuestions, 'questions');
      // The captions reader follows the live line, thousands of pixels below the list's top.
      await late.waitForFunction(() => window.innerHeight + window.scrollY >= document.body.scrollHeight - 80);
      assert.ok(await late.evaluate(() => window.scrollY) > 3000);
      p.send({ type: 'recap.email.offer', open: true });
      const seen = [['captions', late], ['poll', onPoll], ['questions', onQuestions]];
      for (const [name, page] of seen) {
        await page.waitForSelector('#recap-slot form:has-text("Get the recap by e-mail")');
        // Whole in its viewport, above the tab bar, and nothing drawn over its field or its button.
        const view = await page.evaluate(() => {
          const inView = (el) => {
            const r = el.getBoundingClientRect();
            const bar = document.querySelector('#tabs').getBoundingClientRect().top;
            const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
            return { top: r.top, bottom: r.bottom, bar, uncovered: el === top || el.contains(top) };
          };
          return { tab: window.quorvella.state.tab, field: inView(document.querySelector('#recap-email')),
            send: inView(document.querySelector('#recap-slot button[type=submit]')) };
        });
        assert.equal(view.tab, name);
        for (const part of [view.field, view.send]) {
          assert.ok(part.top >= 0 && part.bottom <= part.bar, `${name}: ${JSON.stringify(part)}`);
          assert.ok(part.uncovered, `${name}: covered`);
        }
        await screenshot(page, `ended-04-recap-offer-${name}`);
      }
      // It is a working form where it stands.
      await onPoll.fill('#recap-email', 'polly@example.org');
      await onPoll.click('#recap-slot button[type=submit]');
      const forwarded = await p.ofType('recap.email');
      assert.equal(forwarded.email, 'polly@example.org');
      await onPoll.waitForSelector('#recap-slot :text("Thanks! The recap will be sent to polly@example.org.")');
      assert.equal(await onPoll.evaluate(() => window.quorvella.state.tab), 'poll');
      p.send({ type: 'recap.email.offer', open: false });
      await late.waitForSelector('#recap-slot', { state: 'hidden' });
    }],

    ['when the relay closes the room, phones stop reconnecting and say the talk has ended', async () => {
      await relay.endRooms();
      // Each phone hears the close in its own time (a busy machine runs the two pages one after the other).
      for (const page of [early, late]) await page.waitForFunction(() => window.quorvella.channel.ws === null);
      await waiting.waitForSelector('#gone:not([hidden]) h2:text("The talk has ended")');
      // No reconnect attempts: the status line never says the connection was lost.
      await early.waitForTimeout(2500);
      for (const page of [early, late]) {
        assert.equal(await page.$eval('#status', (e) => e.hidden), true);
        assert.equal(await page.$eval('#ended', (e) => e.hidden), false);
        assert.equal(await page.evaluate(() => window.quorvella.channel.ws), null);
        assert.ok(await page.$('.captions p:text("Line 69 of")'));
      }
      await screenshot(early, 'ended-05-relay-closed');
      await screenshot(waiting, 'ended-06-not-joined');
    }],

    ['no page threw an error', async () => {
      for (const page of [early, late, waiting, onPoll, onQuestions]) assert.deepEqual(page.errors, []);
    }],
  ];
});
