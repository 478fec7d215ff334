// Phones for the attendee app tests: each phone is its own browser context (its own storage,
// so its own attendee identity) with a 390x844 touch viewport and a browser language. A phone
// opens the relay's room page, or `relay.url` as given (a join link read off the stage).
import { chromium } from 'playwright-core';
import { startRelay, createRoom, presenter, runChecks } from './support/harness.mjs';

export async function launchPhones() {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  return {
    // `prepare(page)`, when given, runs before the page is opened (to watch it from the start).
    async phone(relay, slug, locale, scheme = 'light', prepare = null) {
      const context = await browser.newContext({
        viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true,
        locale, colorScheme: scheme,
      });
      const page = await context.newPage();
      page.on('pageerror', (e) => { page.errors.push(String(e)); });
      page.errors = [];
      if (prepare) await prepare(page);
      await page.goto(relay.url ?? `${relay.base}/m/${slug}`, { timeout: 60000 });
      return page;
    },
    close: () => browser.close(),
  };
}

// Fills the join form and waits for the room to show.
export async function join(page, name, { lang, avatar, timeout } = {}) {
  await page.waitForSelector('#join-name', { timeout });
  await page.fill('#join-name', name);
  if (lang) await page.selectOption('#join-lang', lang);
  if (avatar) await page.check(`input[name=avatar][value=${avatar}]`);
  await page.click('#join button[type=submit]');
  await page.waitForSelector('#tabs:not([hidden])', { timeout });
}

export async function tab(page, name) {
  await page.click(`#tab-${name}`);
  await page.waitForSelector(`#panel-${name}:not([hidden])`);
}

// The text of every question card on a page, in the order shown.
export function questionTexts(page) {
  return page.$$eval('#panel-questions article.q .q-text', (els) => els.filter((e) => !e.closest('.reply')).map((e) => e.textContent));
}


// Runs one phone script to its end: `script` gets the launched phones and returns the phone
// whose page errors decide the exit status; a throw is printed as "FAILED …". Exits the process.
export async function runPhoneScript(script) {
  const phones = await launchPhones();
  let code = 1;
  try {
    const phone = await script(phones);
    if (phone.errors.length) console.log(`PAGE ERRORS ${phone.errors.join('; ')}`);
    code = phone.errors.length ? 1 : 0;
  } catch (e) {
    console.log(`FAILED ${e && e.stack ? e.stack : e}`);
  } finally {
    await phones.close();
  }
  process.exit(code);
}

// Runs the checks of one room end to end and exits with their result: the relay (host binary and
// web folder from the command line), the phones, the room created with `room` and its presenter
// socket. `checksFor` gets `{ relay, phones, p }` and returns the checks for `runChecks`, each
// given `ms` to pass (runChecks' own bound when not given).
export async function runRoomChecks(room, checksFor, ms) {
  const relay = await startRelay(process.argv[2], process.argv[3]);
  const phones = await launchPhones();
  let ok = false;
  try {
    const created = await createRoom(relay, room);
    const p = await presenter(relay, created);
    ok = await runChecks(await checksFor({ relay, phones, p }), ms);
    await p.close();
  } finally {
    await phones.close();
    await relay.stop();
  }
  process.exit(ok ? 0 : 1);
}
