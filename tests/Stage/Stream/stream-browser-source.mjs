// A streaming tool's browser source: loads a stream link at 1920 × 1080 with a transparent page
// background, waits for a caption line, and saves a transparent-background screenshot.
// Arguments: the link, the PNG to write and what to wait for ("caption", else both documents). Prints "CAPTION <text>" once one shows, then "SAVED".
// Then it keeps the page open and prints "STATUS <text>" whenever the page's status line changes
// and "CAPTION <text>" whenever the caption does, until its standard input closes.
import { chromium } from 'playwright-core';

const [url, png, waitFor = 'caption'] = process.argv.slice(2);
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--default-background-color=00000000'],
});
let code = 1;
let lastCaption = '';
try {
  const page = await browser.newPage({ viewport: { width: 1920, height: 1080 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url);
  if (waitFor === 'caption') {
    const line = await page.waitForFunction(() => {
      const el = document.querySelector('.z-captions .cap-line:last-child, .z-captions .cap-flow');
      return el && el.textContent.trim() ? el.textContent.trim() : null;
    }, null, { timeout: 120000 });
    lastCaption = await line.jsonValue();
    console.log(`CAPTION ${lastCaption}`);
  } else {
    await page.waitForFunction(() => window.__stage && window.__stage.layout && window.__stage.state, null, { timeout: 120000 });
  }
  await page.screenshot({ path: png, omitBackground: true });
  console.log('SAVED');
  let last = '';
  const timer = setInterval(async () => {
    try {
      const text = await page.$eval('#msg', (el) => el.textContent || '');
      if (text !== last) console.log(`STATUS ${text}`);
      last = text;
      if (waitFor === 'caption') {
        const caption = await page.$eval('.z-captions .cap-line:last-child, .z-captions .cap-flow',
          (el) => el.textContent.trim()).catch(() => '');
        if (caption && caption !== lastCaption) console.log(`CAPTION ${caption}`);
        if (caption) lastCaption = caption;
      }
    } catch {}
  }, 200);
  process.stdin.resume();
  await new Promise((done) => process.stdin.on('end', done));
  clearInterval(timer);
  if (errors.length) console.log(`PAGE ERRORS ${errors.join('; ')}`);
  code = errors.length ? 1 : 0;
} catch (e) {
  console.log(`FAILED ${e && e.stack ? e.stack : e}`);
} finally {
  await browser.close();
}
process.exit(code);
