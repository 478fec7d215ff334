// One attendee phone in Chromium for the presenter-side Q&A test: joins the room in Catalan, asks
// a question, and reports the presenter's reply as its thread shows it ("JOINED", "ASKED", then
// "FIRST <text>" as written, then "REPLY <text>" once it changes). Arguments: relay base address, room slug, question text.
import { runPhoneScript, join, tab } from './attendee-phones.mjs';

const [base, slug, text] = process.argv.slice(2);
await runPhoneScript(async (phones) => {
  const phone = await phones.phone({ base }, slug, 'ca-ES');
  await join(phone, 'Jordi', { avatar: 'fox' });
  console.log('JOINED');
  await tab(phone, 'questions');
  await phone.fill('#ask-text', text);
  await phone.click('#panel-questions form.card button[type=submit]');
  await phone.waitForSelector('article.q .q-text', { timeout: 30000 });
  console.log('ASKED');
  // The reply shows as written first; its translation follows when the presenter's side has it.
  const reply = await phone.waitForSelector('article.q .reply .q-text', { timeout: 60000 });
  const first = (await reply.textContent()).trim();
  console.log(`FIRST ${first}`);
  await phone.waitForFunction((t) => document.querySelector('article.q .reply .q-text')?.textContent.trim() !== t,
                              first, { timeout: 60000 });
  console.log(`REPLY ${(await phone.textContent('article.q .reply .q-text')).trim()}`);
  return phone;
});
