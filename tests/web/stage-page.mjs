// The stage page in Chromium against the real relay: it joins with the stage key, draws the
// layout and the state as the presenter sends them, and tells the streamer when the socket
// drops or the key changed.
import assert from 'node:assert/strict';
import { startRelay, createRoom, presenter, launchBrowser, runChecks, screenshot } from './support/harness.mjs';

const KEY = 'stage-key_0123456789';
const NEW_KEY = 'stage-key_renewed-0001';

const zone = (id, element, frame, extra = {}) => ({ id, element, z: extra.z ?? 1, visible: extra.visible ?? true,
  bleed: false, frame, style: { fontScale: 1, align: 'leading', ...(extra.style || {}) } });

const layoutDoc = (layouts) => ({
  v: 1, width: 1920, height: 1080, language: 'en', presenterLang: 'en', publicTimer: true,
  seriesName: 'Open Stage <Series>', sponsorLabel: 'Sponsored', sponsorCount: 2,
  safe: { top: 0.05, left: 0.05, bottom: 0.05, right: 0.05 },
  theme: { background: '#07122B', text: '#FFFFFF', accent: '#45C2F9', primary: '#002060', warm: '#F9606C' },
  layouts,
  scenes: { joinHeadline: '', qaTitle: 'Ask us', qaShowsJoin: true, languages: [{ code: 'en', name: 'English' }, { code: 'es', name: 'Español' }],
    end: { mode: 'designed', title: '', subtitle: '', links: [], imageFit: 'fit', linksOverImage: false } },
});

const fullLayout = {
  transparent: false, background: '#0B1F44',
  zones: [
    zone('cap', 'captions', { x: 0.05, y: 0.72, width: 0.9, height: 0.2 }, { z: 3, style: { lines: 2 } }),
    zone('clock', 'timer', { x: 0.8, y: 0, width: 0.2, height: 0.12 }),
    zone('rail', 'qaRail', { x: 0.66, y: 0.16, width: 0.34, height: 0.5 }),
    zone('brand', 'brandStrip', { x: 0, y: 0, width: 0.3, height: 0.1 }),
    zone('slide', 'slide', { x: 0, y: 0.12, width: 0.64, height: 0.58 }),
    zone('hidden', 'brandStrip', { x: 0.35, y: 0, width: 0.3, height: 0.1 }, { visible: false }),
  ],
};

const overlayLayout = {
  transparent: true,
  zones: [zone('lower', 'captions', { x: 0.1, y: 0.8, width: 0.8, height: 0.15 }, { style: { captionMode: 'additive', lines: 1 } })],
};

const view = (captions, extra = {}) => ({ captions, questions: [], ...extra });
const stateDoc = (extra = {}) => ({
  v: 1, attendees: 12, visible: {}, talk: 'Talk title',
  timer: { label: 'Talk', remaining: 75, running: true, color: 'green', overtime: false },
  qr: { url: 'http://127.0.0.1/m/stage-room', short: 'qv.test/stage-room' },
  langs: {
    en: view([{ id: 1, text: 'Welcome to the <b>stage</b> & "more"', final: true }, { id: 2, text: 'live line', final: false }], {
      questions: [{ id: 'q1', text: 'How does <script>alert(1)</script> look?', author: 'Ana', color: '#FF8800', likes: 4, pinned: true, answered: false },
        { id: 'q2', text: 'Second question', author: 'Bo', color: '#22AA66', likes: 1, pinned: false, answered: false }],
      wall: [{ id: 'q1', text: 'Wall question one', author: 'Ana', color: '#FF8800', likes: 4, pinned: true, answered: false },
        { id: 'q2', text: 'Wall question two', author: 'Bo', color: '#22AA66', likes: 1, pinned: false, answered: false }],
    }),
    es: view([{ id: 1, text: 'Bienvenidos al escenario', final: true }]),
  },
  ...extra,
});

const relay = await startRelay(process.argv[2]);
const browser = await launchBrowser();
const created = await createRoom(relay, { slug: 'stage-room', title: 'Stage', languages: ['en', 'es'] });
const host = await presenter(relay, created);
const stageUrl = (r, q) => `${r.base}/stage/stage-room/stream?${q}`;

async function openStage(query, r = relay, { heldClock = false } = {}) {
  const page = await browser.newPage();
  if (heldClock) await page.clock.install();
  await page.setViewportSize({ width: 1280, height: 720 });
  const res = await page.goto(stageUrl(r, query));
  assert.equal(res.status(), 200);
  await page.waitForFunction(() => window.__stage && window.__stage.connected);
  return page;
}
const text = (page, sel) => page.evaluate((sel) => document.querySelector(sel).textContent, sel);
const elements = (page) => page.$$eval('#stage [data-element]', (els) => els.map((e) => e.dataset.zone));

let ok = false;
try {
  host.send({ type: 'stage.layout', key: KEY, layout: layoutDoc({ full: fullLayout }) });
  host.send({ type: 'stage.state', state: stateDoc() });
  await host.send({ type: 'ping' });
  await host.ofType('pong');

  ok = await runChecks([
    ['the page joins with its key and draws the layout and state it is welcomed with', async () => {
      const page = await openStage(`key=${KEY}`, relay, { heldClock: true });
      await page.waitForSelector('[data-element="captions"]');
      assert.deepEqual(await elements(page), ['clock', 'rail', 'brand', 'cap']);
      assert.equal(await page.evaluate(() => document.title), 'Quorvella stage (full)');
      // Outside text stays text.
      assert.match(await text(page, '[data-element="captions"]'), /Welcome to the <b>stage<\/b> & "more"/);
      assert.match(await text(page, '[data-element="qaRail"]'), /<script>alert\(1\)<\/script>/);
      assert.equal(await page.$$eval('#stage b, #stage script', (l) => l.length), 0);
      assert.match(await text(page, '[data-element="qaRail"]'), /QUESTIONS\s*2 open/);
      assert.match(await text(page, '[data-element="brandStrip"]'), /Open Stage <Series>\s*Sponsored/);
      assert.equal(await page.$eval('#msg', (e) => e.textContent), '');
      await screenshot(page, 'stage-full');
      // 75 s left shows 1:15, and the clock counts down between state updates. The page's clock
      // is held, so that a busy machine cannot let the first second pass unseen.
      await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
      host.send({ type: 'stage.state', state: stateDoc() });
      const timerIs = (t) => page.waitForFunction((t) => document.querySelector('[data-element="timer"]').textContent === t, t, { timeout: 30000 });
      await timerIs('1:15');
      await page.clock.runFor(1000);
      await timerIs('1:14');
      await page.close();
    }],
    ['state updates redraw at once and the overrides decide what shows', async () => {
      const page = await openStage(`key=${KEY}`, relay, { heldClock: true });
      await page.waitForSelector('[data-element="captions"]');
      await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
      host.send({ type: 'stage.state', state: stateDoc({ visible: { cap: false, hidden: true },
        timer: { remaining: -30, running: true, color: 'red', overtime: true } }) });
      await page.waitForSelector('[data-zone="hidden"]');
      assert.deepEqual(await elements(page), ['clock', 'rail', 'brand', 'hidden']);
      assert.equal(await text(page, '[data-element="timer"]'), '+0:30');
      // The timer redraws every 250 ms: look it up and read it in one step.
      const tint = await page.evaluate(() => getComputedStyle(document.querySelector('[data-element="timer"] div')).color);
      assert.equal(tint, 'rgb(249, 96, 108)');
      await page.close();
    }],
    ['an open poll letters its options up to Z, and a blackout draws plain black', async () => {
      const page = await openStage(`key=${KEY}`);
      const options = Array.from({ length: 30 }, (_, i) => `Option ${i + 1}`);
      const polled = stateDoc();
      polled.langs.en.poll = { id: 'p', question: 'Pick <one>', kind: 'single', open: true, total: 1, remaining: 40, options, rows: [] };
      host.send({ type: 'stage.layout', key: KEY, layout: layoutDoc({ full: { ...fullLayout,
        zones: [...fullLayout.zones, zone('vote', 'poll', { x: 0, y: 0, width: 0.3, height: 3 })] } }) });
      host.send({ type: 'stage.state', state: polled });
      await page.waitForSelector('[data-element="poll"]');
      const letters = await page.$$eval('[data-element="poll"] b', (l) => l.map((e) => e.textContent).join(''));
      assert.equal(letters, 'ABCDEFGHIJKLMNOPQRSTUVWXYZZZZZ');
      assert.match(await text(page, '[data-element="poll"]'), /^Pick <one>.*1 vote · 0:[34]\d left$/);
      host.send({ type: 'stage.state', state: { ...polled, blackout: true } });
      await page.waitForFunction(() => !document.querySelector('[data-element]'));
      assert.equal(await page.$eval('#stage', (e) => getComputedStyle(e).backgroundColor), 'rgb(0, 0, 0)');
      host.send({ type: 'stage.layout', key: KEY, layout: layoutDoc({ full: fullLayout }) });
      await page.close();
    }],
    ['the lang parameter picks the view, cleaned of other characters', async () => {
      host.send({ type: 'stage.state', state: stateDoc() });
      const page = await openStage(`key=${KEY}&lang=e%3Cs%3E`);
      await page.waitForSelector('[data-element="captions"]');
      assert.equal((await text(page, '[data-element="captions"]')).trim(), 'Bienvenidos al escenario');
      await page.close();
    }],
    ['overlay mode has no fallback layout, and a scene replaces the layout in it', async () => {
      const page = await openStage(`key=${KEY}&mode=overlay`);
      assert.equal(await page.evaluate(() => document.documentElement.dataset.mode), 'overlay');
      assert.deepEqual(await elements(page), []);
      assert.equal(await page.$eval('#msg', (e) => getComputedStyle(e).display), 'none');
      assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgba(0, 0, 0, 0)');
      host.send({ type: 'stage.layout', key: KEY, layout: layoutDoc({ full: fullLayout, overlay: overlayLayout }) });
      await page.waitForSelector('[data-zone="lower"]');
      assert.deepEqual(await elements(page), ['lower']);
      host.send({ type: 'stage.state', state: stateDoc({ scene: 'qa' }) });
      await page.waitForSelector('[data-scene="qa"]');
      const wall = await text(page, '[data-scene="qa"]');
      assert.match(wall, /Q&AAsk us/);
      assert.match(wall, /Wall question one/);
      assert.match(wall, /Ask from your phone/);
      await screenshot(page, 'stage-overlay-qa');
      host.send({ type: 'stage.state', state: stateDoc({ scene: 'slides' }) });
      await page.waitForFunction(() => !document.querySelector('[data-scene]'));
      await page.close();
    }],
    ['a dropped socket shows the reconnecting line', async () => {
      // A relay of its own, so that stopping it drops only this page's socket.
      const other = await startRelay(process.argv[2]);
      const made = await createRoom(other, { slug: 'stage-room', title: 'Stage' });
      const p = await presenter(other, made);
      p.send({ type: 'stage.layout', key: KEY, layout: layoutDoc({ full: fullLayout }) });
      p.send({ type: 'ping' });
      await p.ofType('pong');
      const page = await openStage(`key=${KEY}`, other);
      await other.stop();
      await page.waitForFunction(() => !window.__stage.connected);
      assert.equal(await page.$eval('#msg', (e) => e.textContent), 'Reconnecting to Quorvella…');
      await screenshot(page, 'stage-reconnecting');
      await page.close();
    }],
    ['a new key closes the page with the key-change line, which stays while it retries', async () => {
      const page = await openStage(`key=${KEY}`);
      host.send({ type: 'stage.layout', key: NEW_KEY, layout: layoutDoc({ full: fullLayout }) });
      await page.waitForFunction(() => window.__stage.closedFor === 'key');
      const line = 'The stage key changed. Copy the new URL from Quorvella → Stream.';
      assert.equal(await page.$eval('#msg', (e) => e.textContent), line);
      // The first retry (after 1 s) is refused; the line stays and the last picture with it.
      await page.waitForTimeout(1500);
      assert.equal(await page.evaluate(() => window.__stage.connected), false);
      assert.equal(await page.$eval('#msg', (e) => e.textContent), line);
      assert.ok((await elements(page)).length > 0);
      await screenshot(page, 'stage-key-changed');
      await page.close();
      // The new URL works.
      const renewed = await openStage(`key=${NEW_KEY}`);
      await renewed.waitForSelector('[data-element="captions"]');
      await renewed.close();
    }],
  ]);
} finally {
  host.ws.close();
  await browser.close();
  await relay.stop();
}
process.exit(ok ? 0 : 1);
