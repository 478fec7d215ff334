// The attendee web app end to end: phones in Chromium against the real relay, with the
// presenter socket driven by the test. Arguments: relay host binary, built web folder.
import assert from 'node:assert/strict';
import { screenshot } from './support/harness.mjs';
import { runRoomChecks, join, tab, questionTexts } from './attendee-phones.mjs';

await runRoomChecks({ slug: 'web-talk', title: 'Testing in public', presenterName: 'Ada', languages: ['en', 'de'], moderation: true }, async ({ relay, phones, p }) => {
  await p.ofType('presenter.welcome').catch(() => p.next(() => true));
  let anna, bernd, chloe; // English, German, English
  const pending = [];

  return [
    ['the join link serves the app with hashed, immutable assets', async () => {
      const res = await fetch(`${relay.base}/m/web-talk`);
      assert.equal(res.status, 200);
      const html = await res.text();
      const css = /href="(\/assets\/app\.[0-9a-f]{10}\.css)"/.exec(html);
      assert.ok(css, html);
      const asset = await fetch(relay.base + css[1]);
      assert.equal(asset.headers.get('cache-control'), 'public, max-age=31536000, immutable');
    }],

    ['phones join in two languages, preselected from the browser language', async () => {
      anna = await phones.phone(relay, 'web-talk', 'en-US');
      bernd = await phones.phone(relay, 'web-talk', 'de-DE', 'dark');
      chloe = await phones.phone(relay, 'web-talk', 'en-GB');
      await anna.waitForSelector('#join-name');
      assert.equal(await bernd.$eval('#join-lang', (s) => s.value), 'de');
      assert.equal(await anna.$eval('#join-lang', (s) => s.value), 'en');
      await screenshot(anna, '01-join');
      await screenshot(bernd, '01-join-dark-de');
      await join(anna, 'Anna', { avatar: 'fox' });
      await join(bernd, 'Bernd', { avatar: 'owl' });
      await join(chloe, 'Chloe');
      await p.next((m) => m.type === 'stats' && m.attendees === 3);
      const stats = p.got.filter((m) => m.type === 'stats').pop();
      assert.deepEqual(stats.byLang, { en: 2, de: 1 });
      await anna.waitForFunction(() => /3 here/.test(document.querySelector('#room-sub').textContent));
    }],

    ['a caption segment arrives in each phone\'s language, the spoken line updating in place', async () => {
      p.send({ type: 'segment', id: 1, final: false, source: 'Hello every', texts: { de: 'Hallo zu' }, lang: 'en' });
      await anna.waitForSelector('#panel-captions .volatile:text("Hello every")');
      await bernd.waitForSelector('#panel-captions .volatile:text("Hallo zu")');
      p.send({ type: 'segment', id: 1, final: true, source: 'Hello everyone, welcome.', texts: { de: 'Hallo zusammen, willkommen.' }, lang: 'en' });
      p.send({ type: 'segment', id: 2, final: false, source: 'Today we test', texts: {}, lang: 'en' });
      await anna.waitForSelector('.captions p:text("Hello everyone, welcome.")');
      await bernd.waitForSelector('.captions p:text("Hallo zusammen, willkommen.")');
      await anna.waitForSelector('#panel-captions .volatile:text("Today we test")');
      // No German text for the volatile line yet: the German phone shows none.
      assert.equal(await bernd.$eval('#panel-captions .volatile', (e) => e.hidden), true);
      assert.equal(await anna.$$eval('.captions[role=log] p', (ps) => ps.length), 1);
      await screenshot(anna, '02-captions-en');
      await screenshot(bernd, '02-captions-de-dark');
    }],

    ['a translation that comes late replaces its line where it stands, the spoken line staying', async () => {
      p.send({ type: 'segment', id: 2, final: true, source: 'Today we test late.', texts: {}, lang: 'en' });
      p.send({ type: 'segment', id: 3, final: false, source: 'Next', texts: { de: 'Weiter' }, lang: 'en' });
      await bernd.waitForSelector('.captions p:text("Today we test late.")'); // the source while German is missing
      await bernd.waitForSelector('#panel-captions .volatile:text("Weiter")');
      await bernd.$eval('.captions[role=log] p', (first) => { first.dataset.kept = 'yes'; });
      p.send({ type: 'segment', id: 2, final: true, source: 'Today we test late.', texts: { de: 'Heute testen wir spät.' }, lang: 'en' });
      await bernd.waitForSelector('.captions p:text("Heute testen wir spät.")');
      assert.deepEqual(await bernd.$$eval('.captions[role=log] p', (ps) => ps.map((e) => [e.textContent, e.dataset.kept ?? ''])),
        [['Hallo zusammen, willkommen.', 'yes'], ['Heute testen wir spät.', '']]);
      assert.equal(await bernd.$eval('#panel-captions .volatile', (e) => e.textContent), 'Weiter');
      await anna.waitForSelector('#panel-captions .volatile:text("Next")');
      assert.deepEqual(await anna.$$eval('.captions[role=log] p', (ps) => ps.map((e) => e.textContent)),
        ['Hello everyone, welcome.', 'Today we test late.']);
    }],

    ['a question asked on one phone waits for approval, then shows on the others', async () => {
      await tab(anna, 'questions');
      await tab(bernd, 'questions');
      await tab(chloe, 'questions');
      await anna.fill('#ask-text', 'How do you test a live room?');
      await anna.click('#panel-questions form.card button[type=submit]');
      const held = await p.ofType('question.pending');
      pending.push(held.question.id);
      await anna.waitForSelector('article.q .badge.wait:text("Waiting for approval")');
      assert.equal(await anna.inputValue('#ask-text'), '');
      await screenshot(anna, '03-question-pending');
      assert.deepEqual(await questionTexts(bernd), []);
      p.send({ type: 'question.translations', id: held.question.id, texts: { de: 'Wie testet man einen Live-Raum?' } });
      p.send({ type: 'question.approve', id: held.question.id });
      await bernd.waitForSelector('article.q .q-text:text("Wie testet man einen Live-Raum?")');
      await bernd.waitForSelector('article.q .q-original:text("Original: How do you test a live room?")');
      await chloe.waitForSelector('article.q .q-text:text("How do you test a live room?")');
      await anna.waitForSelector('.toast:text("Your question was approved.")');
      await anna.waitForSelector('article.q:not(:has(.badge.wait))');
    }],

    ['likes reorder the questions on every phone', async () => {
      await bernd.fill('#ask-text', 'Was passiert, wenn das WLAN ausfällt?');
      await bernd.click('#panel-questions form.card button[type=submit]');
      const held = await p.next((m) => m.type === 'question.pending' && m.question.id !== pending[0]);
      p.send({ type: 'question.translations', id: held.question.id, texts: { en: 'What happens when the Wi-Fi fails?' } });
      p.send({ type: 'question.approve', id: held.question.id });
      await chloe.waitForSelector('article.q .q-text:text("What happens when the Wi-Fi fails?")');
      assert.deepEqual(await questionTexts(chloe), ['How do you test a live room?', 'What happens when the Wi-Fi fails?']);
      await chloe.click(`article.q[data-qid="${held.question.id}"] button.like`);
      await anna.click(`article.q[data-qid="${held.question.id}"] button.like`);
      await chloe.waitForFunction(() => document.querySelector('#panel-questions article.q .q-text').textContent === 'What happens when the Wi-Fi fails?');
      await anna.waitForFunction(() => document.querySelector('#panel-questions article.q .q-text').textContent === 'What happens when the Wi-Fi fails?');
      assert.equal(await chloe.$eval(`article.q[data-qid="${held.question.id}"] button.like`, (b) => b.getAttribute('aria-pressed')), 'true');
      // The second like reaches the asker's phone on its own update: wait for it rather than read it at once.
      await bernd.waitForFunction((id) => document.querySelector(`article.q[data-qid="${id}"] button.like .count`)?.textContent === '2', held.question.id);
      await screenshot(chloe, '04-questions-sorted');
      pending.push(held.question.id);
    }],

    ['a reply in a question\'s thread reaches the asker with a notice', async () => {
      await chloe.click(`article.q[data-qid="${pending[0]}"] button[aria-expanded]`);
      await chloe.fill(`#reply-${pending[0]}`, 'Same question here!');
      await chloe.click(`article.q[data-qid="${pending[0]}"] form button[type=submit]`);
      const held = await p.next((m) => m.type === 'question.pending' && m.replyId);
      p.send({ type: 'question.approve', id: pending[0], replyId: held.replyId });
      await anna.waitForSelector('.toast:text("New reply to your question.")');
      await anna.waitForSelector(`article.q[data-qid="${pending[0]}"] .reply .q-text:text("Same question here!")`);
      await screenshot(anna, '05-thread');
    }],

    ['the relay\'s refusals show as toasts', async () => {
      await anna.fill('#ask-text', 'A second question too soon?');
      await anna.click('#panel-questions form.card button[type=submit]');
      await anna.waitForSelector('.toast.error:text("Slow down: wait a moment before sending again.")');
      // A refused question stays in the box to send again.
      assert.equal(await anna.inputValue('#ask-text'), 'A second question too soon?');
      assert.equal(await anna.$eval('#panel-questions .reactions', (e) => e.hidden), true);
      await anna.evaluate(() => window.quorvella.send({ type: 'reaction.send', kind: 'agree' }));
      await anna.waitForSelector('.toast.error:text("Reactions are closed right now.")');
      await screenshot(anna, '06-toast');
    }],

    ['reactions open with the Q&A segment and a burst shows on the phones', async () => {
      p.send({ type: 'qa.segment', open: true });
      await anna.waitForSelector('#panel-questions .reactions:not([hidden])');
      await anna.click('#panel-questions .reactions button[aria-label="Applause"]');
      await bernd.click('#panel-questions .reactions button[aria-label="Agree"]');
      const burst = await p.ofType('reaction.burst');
      assert.ok(burst.burst.total >= 1);
      await chloe.waitForSelector('#bursts .burst', { state: 'attached' });
      await chloe.waitForSelector('#bursts .burst-total', { state: 'attached' });
      await screenshot(chloe, '07-reaction-burst');
    }],

    ['a meet request over a liked question is accepted and shows icebreakers in each language', async () => {
      // Bernd likes Anna's question; Anna asks Bernd to meet.
      await bernd.click(`article.q[data-qid="${pending[0]}"] button.like`);
      await tab(anna, 'meet');
      await anna.waitForSelector('#panel-meet button:text("Ask to meet")');
      await screenshot(anna, '08-meet-likers');
      await anna.click('#panel-meet button:text("Ask to meet")');
      await anna.waitForSelector('#panel-meet :text("Waiting for an answer")');
      await bernd.waitForSelector('.toast:text("👋 Anna")');
      await bernd.waitForFunction(() => document.querySelector('#tab-meet .dot').textContent === '1');
      await tab(bernd, 'meet');
      await bernd.waitForSelector('#panel-meet :text("wants to meet you")');
      await screenshot(bernd, '09-meet-request-de');
      await bernd.click('#panel-meet button:text("Accept")');
      await bernd.waitForSelector('#panel-meet .icebreaker b:text("Deine Frage")');
      await anna.waitForSelector('#panel-meet .icebreaker b:text("Your question")');
      await anna.waitForSelector('.toast:text("🎉 Bernd")');
      await screenshot(anna, '10-meet-match');
    }],

    ['a dropped socket reconnects with the same identity', async () => {
      const before = await anna.evaluate(() => localStorage.getItem('qv.id.web-talk'));
      const statsBefore = p.got.filter((m) => m.type === 'stats').length;
      await tab(anna, 'questions');
      await anna.evaluate(() => window.quorvella.channel.drop());
      await anna.waitForSelector('#status:text("Connection lost. Reconnecting…")');
      await screenshot(anna, '11-reconnecting');
      await anna.waitForSelector('#status', { state: 'hidden' });
      assert.equal(await anna.evaluate(() => localStorage.getItem('qv.id.web-talk')), before);
      // Still the author of the question, and still one of three attendees.
      await anna.waitForSelector(`article.q[data-qid="${pending[0]}"] .badge:text("You")`);
      await p.next((m, i) => m.type === 'stats' && p.got.indexOf(m) >= statsBefore && m.attendees === 3);
      assert.equal(await anna.$eval('#join', (e) => e.hidden), true);
      // A reload keeps the identity and the profile too.
      await anna.reload();
      await anna.waitForSelector('#tabs:not([hidden])');
      assert.equal(await anna.evaluate(() => localStorage.getItem('qv.id.web-talk')), before);
    }],

    ['an unknown room says so instead of spinning', async () => {
      const page = await phones.phone(relay, 'no-such-talk', 'en-US');
      await page.waitForSelector('#gone:not([hidden])');
      await screenshot(page, '12-unknown-room');
      await page.context().close();
    }],

    ['no page threw an error', async () => {
      for (const page of [anna, bernd, chloe]) assert.deepEqual(page.errors, []);
    }],
  ];
});
