// One phone in Chromium: joins the room, waits for the "Get the recap by e-mail" card and signs up.
// Arguments: the relay's base address, the room slug, the address. Prints "SIGNED UP" on success.
import { chromium } from 'playwright-core';

const [base, slug, address] = process.argv.slice(2);
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium', headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, locale: 'en-US' });
  const page = await context.newPage();
  await page.goto(`${base}/m/${slug}`);
  await page.waitForSelector('#join-name');
  await page.fill('#join-name', 'Carla');
  await page.click('#join button[type=submit]');
  await page.waitForSelector('#recap-email', { timeout: 60000 });
  await page.fill('#recap-email', address);
  await page.click('form.card.recap button[type=submit]');
  await page.waitForSelector('p.card[role=status]', { timeout: 30000 });
  const text = await page.textContent('p.card[role=status]');
  if (!text.includes('Thanks')) throw new Error('unexpected answer: ' + text);
  console.log('SIGNED UP');
} finally {
  await browser.close();
}
