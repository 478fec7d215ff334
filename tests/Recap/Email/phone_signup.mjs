// One phone in Chromium: joins the room (in `lang`, English unless given), waits for the "Get the
// recap by e-mail" card and signs up; prints "SIGNED UP" on success. Given `recap` (a PNG path for
// the page, or "-" for none), it then waits for the room's "Open the recap", opens it and prints
// "RECAP " and a JSON object {lang, summary, url} of the page's summary section.
// Arguments: the relay's base address, the room slug, the address, [lang], [recap].
import { chromium } from 'playwright-core';

const [base, slug, address, lang = 'en', recap] = process.argv.slice(2);
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium', headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  const locale = lang === 'en' ? 'en-US' : lang === 'es' ? 'es-ES' : lang;
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, locale });
  const page = await context.newPage();
  await page.goto(`${base}/m/${slug}`);
  await page.waitForSelector('#join-name');
  await page.fill('#join-name', lang === 'es' ? 'Lucía' : 'Carla');
  if (lang !== 'en') await page.selectOption('#join-lang', lang);
  await page.click('#join button[type=submit]');
  await page.waitForSelector('#recap-email', { timeout: 60000 });
  await page.fill('#recap-email', address);
  await page.click('form.card.recap button[type=submit]');
  await page.waitForSelector('p.card[role=status]', { timeout: 30000 });
  const text = await page.textContent('p.card[role=status]');
  if (!text.includes('Thanks')) throw new Error('unexpected answer: ' + text);
  console.log('SIGNED UP');
  if (recap !== undefined) {
    const open = await page.waitForSelector('section.card.recap a.btn.primary', { timeout: 240000 });
    await open.click();
    await page.waitForSelector('section.summary', { timeout: 30000 });
    const summary = await page.textContent('section.summary');
    const shown = await page.getAttribute('html', 'lang');
    if (recap !== '-') await page.screenshot({ path: recap, fullPage: true });
    console.log('RECAP ' + JSON.stringify({ lang: shown, summary, url: page.url() }));
  }
} finally {
  await browser.close();
}
