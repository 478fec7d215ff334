// One Spanish phone in Chromium: joins the room in Spanish, signs up for the recap e-mail, then
// waits for the room's "Open the recap", opens it and reads the page's summary section.
// Arguments: the relay's base address, the room slug, the address, and optionally a PNG path for
// the recap page. Prints "SIGNED UP", then "RECAP " and a JSON object {lang, summary, url}.
import { chromium } from 'playwright-core';

const [base, slug, address, shot] = process.argv.slice(2);
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium', headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, locale: 'es-ES' });
  const page = await context.newPage();
  await page.goto(`${base}/m/${slug}`);
  await page.waitForSelector('#join-name');
  await page.fill('#join-name', 'Lucía');
  await page.selectOption('#join-lang', 'es');
  await page.click('#join button[type=submit]');
  await page.waitForSelector('#recap-email', { timeout: 60000 });
  await page.fill('#recap-email', address);
  await page.click('form.card.recap button[type=submit]');
  await page.waitForSelector('p.card[role=status]', { timeout: 30000 });
  const text = await page.textContent('p.card[role=status]');
  if (!text.includes('Thanks')) throw new Error('unexpected answer: ' + text);
  console.log('SIGNED UP');
  const open = await page.waitForSelector('section.card.recap a.btn.primary', { timeout: 240000 });
  await open.click();
  await page.waitForSelector('section.summary', { timeout: 30000 });
  const summary = await page.textContent('section.summary');
  const lang = await page.getAttribute('html', 'lang');
  if (shot) await page.screenshot({ path: shot, fullPage: true });
  console.log('RECAP ' + JSON.stringify({ lang, summary, url: page.url() }));
} finally {
  await browser.close();
}
