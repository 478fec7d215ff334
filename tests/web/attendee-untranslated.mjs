// A room language the presenter's computer does not translate: the phone that picks it is told
// so from the room's first moment (the room is made knowing it), when it picks it, on a join form
// already drawn when the room learns it, and above its captions, which are the presenter's own words, while a phone
// in a translated language reads its translation without the note. Arguments: relay host binary,
// built web folder.
import assert from 'node:assert/strict';
import { screenshot } from './support/harness.mjs';
import { runRoomChecks, join } from './attendee-phones.mjs';

const NOTE = 'Thai captions are not available here: you read them in English';

const room = { slug: 'thai-talk', title: 'Far and near', presenterName: 'Ada', languages: ['de', 'th'], untranslated: ['th'] };
await runRoomChecks(room, async ({ relay, phones, p }) => {
  await p.ofType('presenter.welcome').catch(() => p.next(() => true));
  let thai, german;

  return [
    ['the join form says so for an untranslated language, not for a translated one', async () => {
      // Known from the room's creation, before the presenter's connection said anything.
      thai = await phones.phone(relay, 'thai-talk', 'th-TH');
      german = await phones.phone(relay, 'thai-talk', 'de-DE');
      await thai.waitForSelector('#join-lang-note:not([hidden])');
      assert.equal(await thai.$eval('#join-lang', (s) => s.value), 'th');
      assert.equal((await thai.$eval('#join-lang-note', (e) => e.textContent)).trim(), NOTE);
      await german.waitForSelector('#join-lang');
      assert.equal(await german.$eval('#join-lang-note', (e) => e.hidden), true);
      // Picking Thai on the German phone brings the note, picking German again takes it away.
      await german.selectOption('#join-lang', 'th');
      await german.waitForSelector('#join-lang-note:not([hidden])');
      await german.selectOption('#join-lang', 'de');
      await german.waitForSelector('#join-lang-note[hidden]', { state: 'attached' });
      await screenshot(thai, 'untranslated-01-join-th');
    }],

    ['a join form already drawn follows what the room reads untranslated', async () => {
      p.send({ type: 'room.config', untranslated: [] });
      await thai.waitForSelector('#join-lang-note[hidden]', { state: 'attached' });
      p.send({ type: 'room.config', untranslated: ['th'] });
      await thai.waitForSelector('#join-lang-note:not([hidden])');
      assert.equal((await thai.$eval('#join-lang-note', (e) => e.textContent)).trim(), NOTE);
    }],

    ['the Thai phone reads the spoken words under the note, the German phone its translation', async () => {
      await join(thai, 'Somchai');
      await join(german, 'Greta');
      p.send({ type: 'segment', id: 1, final: true, source: 'Welcome, everyone.', texts: { de: 'Willkommen, alle.' }, lang: 'en' });
      await thai.waitForSelector('.captions p:text("Welcome, everyone.")');
      await german.waitForSelector('.captions p:text("Willkommen, alle.")');
      assert.equal((await thai.$eval('#captions-untranslated', (e) => e.textContent)).trim(), NOTE);
      assert.equal(await thai.$eval('#captions-untranslated', (e) => e.hidden), false);
      // The lines are in the presenter's language, and say so to a screen reader.
      assert.equal(await thai.$eval('.captions[role=log]', (e) => e.lang), 'en');
      assert.equal(await german.$eval('#captions-untranslated', (e) => e.hidden), true);
      await screenshot(thai, 'untranslated-02-captions-th');
    }],

    ['a line that came untranslated says the language it was said in, and the translation that follows says its own', async () => {
      const lineLang = (page, text) => page.$eval(`.captions p:text("${text}")`, (e) => e.lang);
      assert.equal(await german.$eval('.captions[role=log]', (e) => e.lang), 'de');
      assert.equal(await lineLang(german, 'Willkommen, alle.'), 'de');
      // German was down as it was said: the source, in English; a line said in French by a guest
      // speaker, in French.
      p.send({ type: 'segment', id: 2, final: true, source: 'Let us begin.', texts: {}, lang: 'en' });
      p.send({ type: 'segment', id: 3, final: true, source: 'Bonjour à tous.', texts: {}, lang: 'fr' });
      await german.waitForSelector('.captions p:text("Bonjour à tous.")');
      assert.equal(await lineLang(german, 'Let us begin.'), 'en');
      assert.equal(await lineLang(german, 'Bonjour à tous.'), 'fr');
      // German back: the same segment again, translated.
      p.send({ type: 'segment', id: 2, final: true, source: 'Let us begin.', texts: { de: 'Fangen wir an.' }, lang: 'en' });
      await german.waitForSelector('.captions p:text("Fangen wir an.")');
      assert.equal(await lineLang(german, 'Fangen wir an.'), 'de');
      assert.equal(await thai.$eval('.captions[role=log]', (e) => e.lang), 'en');
    }],

    ['a late translation of a line a phone does not hold is dropped, not shown as a live one', async () => {
      for (let id = 100; id < 200; id++) p.send({ type: 'segment', id, final: true, source: `Line ${id}.`, texts: {}, lang: 'en' });
      await german.waitForSelector('.captions p:text("Line 199.")');
      // Joined now, it is replayed the last 80: lines 120 to 199.
      const late = await phones.phone(relay, 'thai-talk', 'de-DE');
      await join(late, 'Lena');
      await late.waitForSelector('.captions p:text("Line 199.")');
      p.send({ type: 'segment', id: 105, final: true, source: 'Line 105.', texts: { de: 'Zeile 105.' }, lang: 'en', update: true });
      p.send({ type: 'segment', id: 5, final: true, source: 'Gone long ago.', texts: { de: 'Längst vorbei.' }, lang: 'en', update: true });
      p.send({ type: 'segment', id: 200, final: true, source: 'Now.', texts: { de: 'Jetzt.' }, lang: 'en' });
      await late.waitForSelector('.captions p:text("Jetzt.")');
      await german.waitForSelector('.captions p:text("Jetzt.")');
      const lines = (page) => page.$$eval('.captions[role=log] p', (ps) => ps.map((e) => e.lastChild.textContent));
      const lateLines = await lines(late);
      assert.equal(lateLines.at(-1), 'Jetzt.');
      assert.equal(lateLines.includes('Zeile 105.'), false, 'an old line reached the late phone as a new one');
      assert.equal(lateLines.includes('Längst vorbei.'), false);
      assert.equal(lateLines.length, 81);
      // The phone that holds line 105 has it changed where it stands.
      const germanLines = await lines(german);
      assert.equal(germanLines.includes('Längst vorbei.'), false, 'a line the relay no longer keeps was appended');
      assert.ok(germanLines.indexOf('Zeile 105.') >= 0 && germanLines.indexOf('Zeile 105.') < germanLines.indexOf('Line 106.'));
      assert.equal(germanLines.at(-1), 'Jetzt.');
    }],

    ['once the room translates Thai, the note goes', async () => {
      p.send({ type: 'room.config', untranslated: [] });
      await thai.waitForSelector('#captions-untranslated[hidden]', { state: 'attached' });
      assert.equal(await thai.$eval('.captions[role=log]', (e) => e.lang), 'th');
    }],
  ];
});
