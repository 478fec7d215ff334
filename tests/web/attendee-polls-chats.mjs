// The attendee web app's polls, chats and recap end to end against the real relay: a poll of
// each kind voted on phones in two languages with its results; a chat between two matched
// phones with translation, read marks and a report; a presenter chat; the recap e-mail sign-up
// and the published recap. Arguments: relay host binary, built web folder.
import assert from 'node:assert/strict';
import { screenshot } from './support/harness.mjs';
import { runRoomChecks, join, tab } from './attendee-phones.mjs';

await runRoomChecks({ slug: 'poll-talk', title: 'Polls and chats', presenterName: 'Ada', languages: ['en', 'de'] }, async ({ relay, phones, p }) => {
  let anna, bernd, chloe;
  const tallies = (id) => p.got.filter((m) => m.type === 'poll.tally' && m.tally.id === id);
  const option = (id, en, de) => ({ id, texts: { en, de } });
  const openPoll = (poll) => p.send({ type: 'poll.open', poll });

  return [
    ['three phones join', async () => {
      anna = await phones.phone(relay, 'poll-talk', 'en-US');
      bernd = await phones.phone(relay, 'poll-talk', 'de-DE', 'dark');
      chloe = await phones.phone(relay, 'poll-talk', 'en-GB');
      await join(anna, 'Anna', { avatar: 'fox' });
      await join(bernd, 'Bernd', { avatar: 'owl' });
      await join(chloe, 'Chloe', { avatar: 'cat' });
      await p.next((m) => m.type === 'stats' && m.attendees === 3);
    }],

    ['a single-choice poll is voted in each language and its results appear when it closes', async () => {
      openPoll({ id: 'p1', type: 'single', question: { en: 'Which fruit?', de: 'Welche Frucht?' },
        options: [option('a', 'Apples', 'Äpfel'), option('b', 'Pears', 'Birnen'), option('c', 'Plums', 'Pflaumen')] });
      await anna.waitForFunction(() => document.querySelector('#tab-poll .dot').textContent === '1');
      for (const page of [anna, bernd, chloe]) await tab(page, 'poll');
      await bernd.waitForSelector('#poll-q:text("Welche Frucht?")');
      await anna.check('#panel-poll label.opt:has-text("Apples") input');
      await anna.click('#panel-poll button[type=submit]');
      await bernd.check('#panel-poll label.opt:has-text("Birnen") input');
      await bernd.click('#panel-poll button[type=submit]');
      await chloe.check('#panel-poll label.opt:has-text("Apples") input');
      await chloe.click('#panel-poll button[type=submit]');
      await p.next((m) => m.type === 'poll.tally' && m.tally.id === 'p1' && m.tally.total === 3);
      await anna.waitForSelector('#panel-poll :text("your vote is in")');
      await screenshot(bernd, '20-poll-single-open-de');
      p.send({ type: 'poll.close', id: 'p1' });
      await bernd.waitForSelector('#panel-poll .bar-label:has-text("Äpfel") b:text("2 · 67%")');
      await anna.waitForSelector('#panel-poll .bar-label:has-text("Pears") b:text("1 · 33%")');
      await anna.waitForSelector('#panel-poll .bar-label:has-text("Apples (your vote)")');
      await screenshot(anna, '21-poll-single-results');
    }],

    ['a vote on a closed poll is refused with a toast', async () => {
      await anna.evaluate(() => window.quorvella.send({ type: 'poll.vote', id: 'p1', choice: ['b'] }));
      await anna.waitForSelector('.toast.error:text("This poll is closed.")');
    }],

    ['a multiple-choice poll keeps to its choice limit', async () => {
      openPoll({ id: 'p2', type: 'multi', maxChoices: 2, question: { en: 'Which talks?', de: 'Welche Vorträge?' },
        options: [option('x', 'Rust', 'Rust'), option('y', 'Go', 'Go'), option('z', 'Zig', 'Zig')] });
      await anna.waitForSelector('#panel-poll legend:text("Pick up to 2")');
      await anna.check('#panel-poll label.opt:has-text("Zig") input');
      await anna.check('#panel-poll label.opt:has-text("Rust") input');
      // A third pick is refused and undone, so click rather than check (check insists it sticks).
      await anna.click('#panel-poll label.opt:has-text("Go") input');
      await anna.waitForSelector('.toast.error:text("Pick at most 2.")');
      assert.equal(await anna.isChecked('#panel-poll label.opt:has-text("Go") input'), false);
      await anna.click('#panel-poll button[type=submit]');
      await p.next((m) => m.type === 'poll.tally' && m.tally.id === 'p2' && m.tally.total === 1);
      const tally = tallies('p2').pop().tally;
      assert.deepEqual(tally.results, [{ optionId: 'x', count: 1 }, { optionId: 'y', count: 0 }, { optionId: 'z', count: 1 }]);
      p.send({ type: 'poll.close', id: 'p2' });
      await anna.waitForSelector('#panel-poll .bar-label:has-text("Zig (your vote)")');
    }],

    ['a scale poll takes a number from 1 to 5', async () => {
      openPoll({ id: 'p3', type: 'scale', question: { en: 'How clear was it?', de: 'Wie verständlich war es?' } });
      await bernd.waitForSelector('#poll-q:text("Wie verständlich war es?")');
      await bernd.click('#panel-poll .scale button:text("4")');
      await chloe.click('#panel-poll .scale button:text("5")');
      await p.next((m) => m.type === 'poll.tally' && m.tally.id === 'p3' && m.tally.total === 2);
      await bernd.waitForSelector('#panel-poll .scale button[aria-pressed=true]:text("4")');
      await screenshot(bernd, '22-poll-scale-de');
      p.send({ type: 'poll.close', id: 'p3' });
      await chloe.waitForSelector('#panel-poll .bar-label:has-text("5 (your vote)")');
    }],

    ['a word cloud gathers free answers and shows them merged in each language', async () => {
      openPoll({ id: 'p4', type: 'wordcloud', question: { en: 'One word for today?', de: 'Ein Wort für heute?' } });
      await anna.waitForSelector('#poll-word');
      await anna.fill('#poll-word', 'Paris!');
      await anna.click('#panel-poll button[type=submit]');
      await chloe.fill('#poll-word', ' paris');
      await chloe.click('#panel-poll button[type=submit]');
      await bernd.fill('#poll-word', 'Spaß');
      await bernd.click('#panel-poll button[type=submit]');
      await p.next((m) => m.type === 'poll.tally' && m.tally.id === 'p4' && m.tally.total === 3);
      p.send({ type: 'poll.translations', id: 'p4', words: { de: { paris: 'Paris' }, en: { 'spaß': 'fun' } } });
      p.send({ type: 'poll.close', id: 'p4' });
      await bernd.waitForSelector('#panel-poll .cloud span[aria-label="Paris: 2"]');
      await anna.waitForSelector('#panel-poll .cloud span[aria-label="fun: 1"]');
      await screenshot(bernd, '23-poll-wordcloud-de');
    }],

    ['two matched phones chat, with translation and read marks', async () => {
      for (const page of [anna, bernd]) await tab(page, 'questions');
      await anna.fill('#ask-text', 'Who wants to pair on tests?');
      await anna.click('#panel-questions form.card button[type=submit]');
      const asked = await p.ofType('question.new');
      const q = asked.question.id;
      await bernd.click(`article.q[data-qid="${q}"] button.like`);
      await bernd.click(`article.q[data-qid="${q}"] button:text("Meet the asker")`);
      await tab(anna, 'meet');
      await anna.click('#panel-meet button:text("Accept")');
      await anna.click('#panel-meet button:text("Chat")');
      await anna.waitForSelector('#chat-text');
      await anna.fill('#chat-text', 'Hi Bernd, shall we talk after the session?');
      await anna.click('#panel-chat form button[type=submit]');
      const job = await p.ofType('chat.translate');
      assert.deepEqual(job.to, ['de']);
      await bernd.waitForFunction(() => document.querySelector('#tab-chat .dot').textContent === '1');
      await tab(bernd, 'chat');
      await bernd.click('#panel-chat .chat-list button');
      await bernd.waitForSelector('#panel-chat .msg:has-text("translating…")');
      p.send({ type: 'chat.translations', chatId: job.chatId, messageId: job.messageId, texts: { de: 'Hallo Bernd, reden wir nach der Session?' } });
      await bernd.waitForSelector('#panel-chat .msg span:text("Hallo Bernd, reden wir nach der Session?")');
      await anna.waitForSelector('#panel-chat .msg.mine small:has-text("seen")');
      await bernd.fill('#chat-text', 'Gerne!');
      await bernd.click('#panel-chat form button[type=submit]');
      await anna.waitForSelector('#panel-chat .msg:not(.mine)');
      await screenshot(bernd, '24-chat-peer-de');
      await screenshot(anna, '25-chat-peer-en');
    }],

    ['a report ends the chat for both and reaches the presenter', async () => {
      await bernd.click('#panel-chat button:text("Report")');
      await bernd.fill('#report-reason', 'Too pushy');
      await bernd.click('#panel-chat form.card button[type=submit]');
      const report = await p.ofType('chat.report');
      assert.equal(report.report.reason, 'Too pushy');
      await bernd.waitForSelector('.toast:text("You blocked this person. The chat has ended.")');
      await anna.waitForSelector('.toast:text("The chat was closed.")');
      await anna.waitForSelector('#panel-chat h2:text("Chats")');
    }],

    ['an attendee chats with the presenter', async () => {
      await tab(chloe, 'chat');
      await chloe.click('#panel-chat button:text("Chat with the presenter")');
      const opened = await p.ofType('chat.presenter');
      await chloe.waitForSelector('#chat-text');
      p.send({ type: 'chat.message', chatId: opened.chat.id, text: 'Hello Chloe, how can I help?' });
      await chloe.waitForSelector('#panel-chat .msg span:text("Hello Chloe, how can I help?")');
      await screenshot(chloe, '26-chat-presenter');
    }],

    ['the recap e-mail sign-up reaches the presenter, and the published recap opens', async () => {
      await tab(chloe, 'captions');
      p.send({ type: 'recap.email.offer', open: true, newsletter: true });
      await chloe.waitForSelector('#recap-email');
      await chloe.fill('#recap-email', 'Chloe@Example.ORG');
      await chloe.check('#recap-news');
      await screenshot(chloe, '27-recap-signup');
      await chloe.click('#recap-slot button[type=submit]');
      const signup = await p.ofType('recap.email');
      assert.equal(signup.email, 'Chloe@example.org');
      assert.equal(signup.newsletter, true);
      await chloe.waitForSelector('#recap-slot :text("Thanks! The recap will be sent to Chloe@Example.ORG.")');
      p.send({ type: 'recap.publish', pages: { en: '<!doctype html><title>Recap</title><p>What we covered</p>' } });
      await chloe.waitForSelector('#recap-slot a:text("Open the recap")');
      await screenshot(chloe, '28-recap-ready');
      await chloe.click('#recap-slot a:text("Open the recap")');
      await chloe.waitForSelector('p:text("What we covered")');
    }],

    ['no page threw an error', async () => {
      for (const page of [anna, bernd, chloe]) assert.deepEqual(page.errors, []);
    }],
  ];
});
