// A phone whose way back dies after what it sent has arrived: the page says it was not sent, and
// once the phone is back it compares with what the room holds of its own. What arrived is said
// as sent, its field cleared and the "not sent" gone (one copy in the room); what did not keeps
// its text, and another phone's item of the same text is never taken for it. A vote is said to
// be in only once the room has it. The recap sign-up is said not sent, keeps its address and is
// sent when the phone is back, once, with the newsletter wish the attendee set. A vote said not
// sent is said counted after all only when the room holds that very vote.
// Arguments: relay host binary, built web folder.
import assert from 'node:assert/strict';
import { startRelay, createRoom, presenter, runChecks, screenshot, startFreezeProxy, Peer } from './support/harness.mjs';
import { launchPhones, join, tab } from './attendee-phones.mjs';

const SLUG = 'down-link';
const LOST = 'Connection lost. Reconnecting…';
const NOT_SENT = 'Not connected. Try again in a moment.';
const IN = 'your vote is in';

const relay = await startRelay(process.argv[2], process.argv[3]);
const proxy = await startFreezeProxy(relay.port);
const phones = await launchPhones();
let ok = false;
const pages = [];
try {
  const created = await createRoom(relay, { slug: SLUG, title: 'The way back', presenterName: 'Ada', languages: ['en'] });
  const p = await presenter(relay, created);
  let phone;
  const back = (page) => page.waitForSelector('#status', { state: 'hidden', timeout: 60000 });
  const lost = (page) => page.waitForSelector(`#status:text("${LOST}")`, { timeout: 40000 });
  const hint = () => phone.textContent('#panel-poll .card .hint');
  const count = (match) => p.got.filter(match).length;
  const asked = (text) => (m) => m.type === 'question.new' && m.question.original === text;

  ok = await runChecks([
    ['a phone joins through the proxy, votes, and opens a chat with the presenter', async () => {
      phone = await phones.phone({ url: `${proxy.base}/m/${SLUG}` }, SLUG, 'en-US');
      pages.push(phone);
      await join(phone, 'Walker');
      p.send({ type: 'poll.open', poll: { id: 'p1', type: 'single', question: { en: 'Tea or coffee?' },
        options: [{ id: 'a', texts: { en: 'Tea' } }, { id: 'b', texts: { en: 'Coffee' } }] } });
      await tab(phone, 'poll');
      await phone.check('#panel-poll label.opt:has-text("Tea") input');
      await phone.click('#panel-poll button[type=submit]');
      await phone.waitForSelector(`#panel-poll .hint:has-text("${IN}")`);
      await tab(phone, 'chat');
      await phone.click('#panel-chat button:text("Chat with the presenter")');
      await p.ofType('chat.presenter');
      await phone.waitForSelector('#chat-text');
    }],

    ['what reaches the room while the way back is down is said not sent, then as sent once the phone is back, one copy each', async () => {
      proxy.freeze('down');
      await phone.fill('#chat-text', 'Can I get the slides?');
      await phone.click('#panel-chat form button[type=submit]');
      await p.next((m) => m.type === 'chat.presenter' && JSON.stringify(m).includes('Can I get the slides?'));
      await tab(phone, 'poll');
      await phone.check('#panel-poll label.opt:has-text("Coffee") input');
      await phone.click('#panel-poll button[type=submit]');
      await p.next((m) => m.type === 'poll.tally' && m.tally.results.some((r) => r.optionId === 'b' && r.count === 1));
      // The room has the new vote but the phone has not heard so: it does not say the vote is in.
      assert.ok(!(await hint()).includes(IN), await hint());
      await tab(phone, 'questions');
      await phone.fill('#ask-text', 'Is the room recorded?');
      await phone.click('#panel-questions form.card button[type=submit]');
      await p.next(asked('Is the room recorded?'));
      await phone.waitForSelector(`.toast.error:text("${NOT_SENT}")`);
      await lost(phone);
      assert.ok(!(await hint()).includes(IN), await hint());
      assert.equal(await phone.inputValue('#ask-text'), 'Is the room recorded?');
      await screenshot(phone, 'sent-after-all-01-not-sent');

      proxy.thaw();
      await back(phone);
      await phone.waitForSelector('.toast:text("Your question was sent after all.")');
      await phone.waitForFunction(() => document.querySelector('#ask-text').value === '');
      assert.equal(await phone.locator(`.toast.error:text("${NOT_SENT}")`).count(), 0);
      await screenshot(phone, 'sent-after-all-02-sent');
      await tab(phone, 'poll');
      await phone.waitForSelector(`#panel-poll .hint:has-text("${IN}")`);
      assert.ok(await phone.isChecked('#panel-poll label.opt:has-text("Coffee") input'));
      await tab(phone, 'chat');
      await phone.waitForSelector('#panel-chat .msg.mine span:text("Can I get the slides?")');
      assert.equal(await phone.inputValue('#chat-text'), '');
      assert.equal(count(asked('Is the room recorded?')), 1);
    }, 120000],

    ['what did not reach the room keeps its text, though another phone asked the same', async () => {
      const other = new Peer(`ws://127.0.0.1:${relay.port}/ws?room=${SLUG}&uid=other-phone-01&secret=other-phone-secret-0123&v=2`);
      await other.opened();
      other.send({ type: 'profile.update', profile: { name: 'Other', lang: 'en' } });
      await other.ofType('welcome');
      await tab(phone, 'questions');
      await phone.fill('#ask-text', 'What about the demo?');
      proxy.freeze();
      await phone.click('#panel-questions form.card button[type=submit]');
      await phone.waitForSelector(`.toast.error:text("${NOT_SENT}")`, { timeout: 20000 });
      other.send({ type: 'question.ask', text: 'What about the demo?' });
      await p.next(asked('What about the demo?'));
      proxy.thaw();
      await back(phone);
      // The welcome has the other phone's question: not taken for this one.
      await phone.waitForSelector('#panel-questions article.q:has-text("What about the demo?")');
      assert.equal(await phone.inputValue('#ask-text'), 'What about the demo?');
      assert.equal(await phone.locator('.toast:has-text("sent after all")').count(), 0);
      await phone.click('#panel-questions form.card button[type=submit]');
      await p.next((m) => asked('What about the demo?')(m) && m.question.author.name === 'Walker');
      await phone.waitForFunction(() => document.querySelector('#ask-text').value === '');
      other.close();
    }, 90000],

    ['a recap sign-up whose answer is lost is said not sent, keeps its address, and counts as sent once the phone is back', async () => {
      p.send({ type: 'recap.email.offer', open: true });
      await tab(phone, 'captions');
      await phone.waitForSelector('#recap-email');
      await phone.fill('#recap-email', 'walker@example.org');
      proxy.freeze('down');
      await phone.click('#recap-slot button[type=submit]');
      await p.next((m) => m.type === 'recap.email' && m.email === 'walker@example.org');
      await phone.waitForSelector(`#recap-slot [role=alert]:text("${NOT_SENT}")`, { timeout: 20000 });
      assert.equal(await phone.inputValue('#recap-email'), 'walker@example.org');
      proxy.thaw();
      await back(phone);
      await phone.waitForSelector('#recap-slot :text("Thanks! The recap will be sent to walker@example.org.")');
      // Known from the welcome, not sent again.
      await new Promise((r) => setTimeout(r, 500));
      assert.equal(count((m) => m.type === 'recap.email'), 1);
    }, 90000],

    ['a recap sign-up into a dead link is said not sent, keeps its address, and is sent when the phone is back', async () => {
      const second = await phones.phone({ url: `${proxy.base}/m/${SLUG}` }, SLUG, 'en-US');
      pages.push(second);
      await join(second, 'Second');
      await second.waitForSelector('#recap-email');
      await second.fill('#recap-email', 'second@example.org');
      proxy.freeze();
      await second.click('#recap-slot button[type=submit]');
      await second.waitForSelector(`#recap-slot [role=alert]:text("${NOT_SENT}")`, { timeout: 20000 });
      assert.equal(await second.inputValue('#recap-email'), 'second@example.org');
      await screenshot(second, 'sent-after-all-03-recap-not-sent');
      proxy.thaw();
      await back(second);
      await p.next((m) => m.type === 'recap.email' && m.email === 'second@example.org', 30000);
      await second.waitForSelector('#recap-slot :text("Thanks! The recap will be sent to second@example.org.")');
    }, 90000],

    ['the same address again with the newsletter ticked, lost on the way, is sent again though the room knew the address', async () => {
      p.send({ type: 'recap.email.offer', open: true, newsletter: true });
      const third = await phones.phone({ url: `${proxy.base}/m/${SLUG}` }, SLUG, 'en-US');
      pages.push(third);
      await join(third, 'Third');
      await third.waitForSelector('#recap-news');
      await third.fill('#recap-email', 'third@example.org');
      await third.click('#recap-slot button[type=submit]');
      await third.waitForSelector('#recap-slot :text("Thanks! The recap will be sent to third@example.org.")');
      // Back later, with the box ticked this time.
      await third.reload();
      await third.waitForSelector('#recap-news');
      await third.fill('#recap-email', 'third@example.org');
      await third.check('#recap-news');
      proxy.freeze();
      await third.click('#recap-slot button[type=submit]');
      await third.waitForSelector(`#recap-slot [role=alert]:text("${NOT_SENT}")`, { timeout: 20000 });
      proxy.thaw();
      await back(third);
      await p.next((m) => m.type === 'recap.email' && m.email === 'third@example.org' && m.newsletter === true, 30000);
      await third.waitForSelector('#recap-slot :text("Thanks! The recap will be sent to third@example.org.")');
    }, 90000],

    ['a ticked newsletter box stays ticked after "not sent", and the press it invites sends the wish the attendee set', async () => {
      const fourth = await phones.phone({ url: `${proxy.base}/m/${SLUG}` }, SLUG, 'en-US');
      pages.push(fourth);
      await join(fourth, 'Fourth');
      await fourth.waitForSelector('#recap-news');
      await fourth.fill('#recap-email', 'fourth@example.org');
      await fourth.check('#recap-news');
      proxy.freeze();
      await fourth.click('#recap-slot button[type=submit]');
      await fourth.waitForSelector(`#recap-slot [role=alert]:text("${NOT_SENT}")`, { timeout: 20000 });
      assert.ok(await fourth.isChecked('#recap-news'), 'the newsletter box was drawn again unticked');
      await lost(fourth);
      await fourth.click('#recap-slot button[type=submit]');
      await fourth.waitForSelector(`#recap-slot [role=alert]:text("${NOT_SENT}")`);
      assert.ok(await fourth.isChecked('#recap-news'));
      await screenshot(fourth, 'sent-after-all-04-newsletter-kept');
      proxy.thaw();
      await back(fourth);
      await p.next((m) => m.type === 'recap.email' && m.email === 'fourth@example.org', 30000);
      await fourth.waitForSelector('#recap-slot :text("Thanks! The recap will be sent to fourth@example.org.")');
      const got = p.got.filter((m) => m.type === 'recap.email' && m.email === 'fourth@example.org');
      assert.deepEqual(got.map((m) => m.newsletter), [true]);
    }, 90000],

    ['a sign-up sent again once the phone is back carries the form as it is then, not as it was at the press', async () => {
      const fifth = await phones.phone({ url: `${proxy.base}/m/${SLUG}` }, SLUG, 'en-US');
      pages.push(fifth);
      await join(fifth, 'Fifth');
      await fifth.waitForSelector('#recap-news');
      await fifth.fill('#recap-email', 'fifth@example.org');
      await fifth.check('#recap-news');
      proxy.freeze();
      await fifth.click('#recap-slot button[type=submit]');
      await fifth.waitForSelector(`#recap-slot [role=alert]:text("${NOT_SENT}")`, { timeout: 20000 });
      // Mended while the phone is away: another address, the box unticked.
      await fifth.fill('#recap-email', 'fifth@example.net');
      await fifth.uncheck('#recap-news');
      proxy.thaw();
      await back(fifth);
      await p.next((m) => m.type === 'recap.email' && m.email === 'fifth@example.net', 30000);
      await fifth.waitForSelector('#recap-slot :text("Thanks! The recap will be sent to fifth@example.net.")');
      const got = p.got.filter((m) => m.type === 'recap.email' && m.email.startsWith('fifth@'));
      assert.deepEqual(got.map((m) => [m.email, m.newsletter]), [['fifth@example.net', false]]);
    }, 90000],

    ['two changed votes lost on the way are never "counted after all", and the pick they leave is not said to be in', async () => {
      p.send({ type: 'poll.open', poll: { id: 'p2', type: 'single', question: { en: 'Which day?' },
        options: [{ id: 'mo', texts: { en: 'Monday' } }, { id: 'tu', texts: { en: 'Tuesday' } }, { id: 'we', texts: { en: 'Wednesday' } }] } });
      await tab(phone, 'poll');
      await phone.waitForSelector('#panel-poll :text("Which day?")');
      await phone.check('#panel-poll label.opt:has-text("Monday") input');
      await phone.click('#panel-poll button[type=submit]');
      await phone.waitForSelector(`#panel-poll .hint:has-text("${IN}")`);
      proxy.freeze();
      await phone.check('#panel-poll label.opt:has-text("Tuesday") input');
      await phone.click('#panel-poll button[type=submit]');
      await phone.check('#panel-poll label.opt:has-text("Wednesday") input');
      await phone.click('#panel-poll button[type=submit]');
      await lost(phone);
      proxy.thaw();
      await back(phone);
      // The room still holds Monday, which the welcome says.
      await phone.waitForSelector('#panel-poll .hint:has-text("your change is not sent yet")');
      assert.ok(!(await hint()).includes(IN), await hint());
      assert.ok(await phone.isChecked('#panel-poll label.opt:has-text("Wednesday") input'));
      assert.equal(await phone.locator('.toast:text("Your vote was counted after all.")').count(), 0);
      await screenshot(phone, 'sent-after-all-05-change-not-sent');
      // Sent again, it is in.
      await phone.click('#panel-poll button[type=submit]');
      await phone.waitForSelector(`#panel-poll .hint:has-text("${IN}")`);
      assert.ok(await phone.isChecked('#panel-poll label.opt:has-text("Wednesday") input'));
      assert.equal(await phone.locator('.toast:text("Your vote was counted after all.")').count(), 0);
    }, 90000],
  ]);
  for (const page of pages) if (page.errors.length) { console.log(`PAGE ERRORS ${page.errors.join('; ')}`); ok = false; }
  await p.close();
} finally {
  await phones.close();
  await proxy.close();
  await relay.stop();
}
process.exit(ok ? 0 : 1);
