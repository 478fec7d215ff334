// One attendee phone in Chromium for the presenter-side poll test: joins the room at the given
// address, votes for the first option of the poll that opens, and reports what it sees on
// standard output ("JOINED", "VOTED", then "RESULTS" and the bars once the poll closes).
// Arguments: relay base address, room slug.
import { runPhoneScript, join, tab } from './attendee-phones.mjs';

const [base, slug] = process.argv.slice(2);
await runPhoneScript(async (phones) => {
  const phone = await phones.phone({ base }, slug, 'es-ES');
  await join(phone, 'Bea', { avatar: 'fox' });
  console.log('JOINED');
  await phone.waitForFunction(() => document.querySelector('#tab-poll .dot')?.textContent === '1', null, { timeout: 60000 });
  await tab(phone, 'poll');
  const question = await phone.textContent('#poll-q');
  await phone.check('#panel-poll label.opt >> nth=0 >> input');
  await phone.click('#panel-poll button[type=submit]');
  await phone.waitForSelector('#panel-poll :text("your vote is in")', { timeout: 30000 });
  console.log(`VOTED ${question}`);
  await phone.waitForSelector('#panel-poll .bar-label', { timeout: 60000 });
  const bars = await phone.$$eval('#panel-poll .bar-label', (els) => els.map((e) => e.textContent.trim()));
  console.log(`RESULTS ${bars.join(' | ')}`);
  return phone;
});
