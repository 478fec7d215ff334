// The real program releasing a recap while the talk is live: "End talk" by its hook, the draft
// released at once (release mode auto), an attendee phone told "recap.available", the recap page
// served in Spanish in the light and the dark scheme while the post-talk link window lasts, and
// gone once the window is over. Screenshots go to QV_SCREENSHOT_DIR when set, to look at them.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';
import WebSocket from 'ws';
import { launchBrowser, runChecks } from './support/harness.mjs';

const [, , program, audio] = process.argv;
const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-recap-'));
const shots = process.env.QV_SCREENSHOT_DIR || path.join(home, 'shots');
fs.mkdirSync(shots, { recursive: true });
// The program's own temporary files (its shows and drafts folders among them) go with home.
fs.mkdirSync(path.join(home, 'tmp'));
const env = { ...process.env };
for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'QT_QPA_PLATFORM', 'DBUS_SESSION_BUS_ADDRESS']) delete env[name];
Object.assign(env, {
  HOME: home, XDG_CONFIG_HOME: `${home}/config`, XDG_DATA_HOME: `${home}/data`, XDG_CACHE_HOME: `${home}/cache`,
  TMPDIR: `${home}/tmp`,
  QUORVELLA_RELAY_PORT: '0', QUORVELLA_MCP_PORT: '0', QUORVELLA_LINK: 'local', QUORVELLA_TARGETS: 'es',
  QUORVELLA_AUDIO_FILE: audio, QUORVELLA_RECAP_ENGINE: 'extractive', QUORVELLA_RECAP_RELEASE: 'auto',
  QUORVELLA_EXPORT_DIR: `${home}/exports`, QUORVELLA_E2E_CHAT_END: '6', QUORVELLA_E2E_END_AFTER: '14',
  QUORVELLA_RECAP_LINK_MS: '45000',
});
const child = spawn(program, ['--autolive'], { env, stdio: ['ignore', 'ignore', 'pipe'] });
let err = '';
child.stderr.on('data', (d) => { err += d.toString(); });
const waitFor = async (test, ms, what) => {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const found = test();
    if (found) return found;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`no ${what} in time:\n${err}`);
};

const browser = await launchBrowser();
let ok = false;
try {
  const join = await waitFor(() => /join http:\/\/[0-9.]+:([0-9]+)\/m\/([a-z]+-[a-z]+-[0-9]+)\n/.exec(err), 60000, 'join line');
  const base = `http://127.0.0.1:${join[1]}`;
  const slug = join[2];
  const frames = [];
  const phone = new WebSocket(`ws://127.0.0.1:${join[1]}/ws?v=2&room=${slug}&uid=ana-000001&secret=secret-of-ana-0123456789`);
  phone.on('message', (m) => frames.push(JSON.parse(m.toString())));
  await new Promise((r) => phone.on('open', r));
  phone.send(JSON.stringify({ type: 'profile.update', profile: { name: 'Ana', avatar: 'fox', color: '#112233', lang: 'es' } }));

  ok = await runChecks([
    ['the released recap reaches the phone while the talk is live', async () => {
      await waitFor(() => frames.find((f) => f.type === 'recap.available'), 40000, 'recap.available');
      // The model traces the release once it is done, which may be after the phones heard of it.
      await waitFor(() => /quorvella: recap: recap at End talk: released/.test(err), 30000, 'release trace');
    }],
    ['the recap page is served in Spanish in both schemes while the link window lasts', async () => {
      await waitFor(() => err.includes("quorvella: recap: keeping the room's link up until "), 30000, 'link window');
      for (const scheme of ['light', 'dark']) {
        const page = await browser.newPage();
        await page.emulateMedia({ colorScheme: scheme });
        const res = await page.goto(`${base}/m/${slug}/recap?lang=es`);
        assert.equal(res.status(), 200);
        assert.equal(await page.evaluate(() => document.documentElement.lang), 'es');
        const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
        await page.screenshot({ path: path.join(shots, `recap-es-${scheme}.png`), fullPage: true });
        await page.close();
        if (scheme === 'dark') assert.notEqual(background, 'rgb(255, 255, 255)');
      }
    }],
    ['the page goes with the room once the window is over', async () => {
      await waitFor(() => err.includes('quorvella: recap: post-talk window over: recap link closed'), 70000, 'window end');
      await assert.rejects(fetch(`${base}/m/${slug}/recap?lang=es`));
    }],
  ], 90000);
  phone.terminate();
  if (process.env.QV_SCREENSHOT_DIR) console.log(`screenshots in ${shots}`);
} finally {
  await browser.close();
  child.kill('SIGTERM');
  // Home goes once the program has ended, so nothing it still writes makes the folder again.
  if (child.exitCode === null && child.signalCode === null)
    await Promise.race([new Promise((r) => child.once('exit', r)), new Promise((r) => setTimeout(r, 10000))]);
  fs.rmSync(home, { recursive: true, force: true });
}
process.exit(ok ? 0 : 1);
