// The recap: the e-mail sign-up while the presenter offers it, and the link to the recap page
// once it is published.
import { h, fill } from './dom.js';
import { recapErrors, connection } from './words.js';

// The version of the consent text below; the presenter's side records it with the address.
const CONSENT_VERSION = 'recap-1';
let slot, sent = null, note = null, drawn = '';
// What the attendee set in the form's newsletter box: the form is drawn again whenever its note
// changes, and a box drawn afresh would send "no" over the attendee's "yes".
let newsletterTicked = false;
// The sign-up sent last, until the relay answers: { message, unsent: said not sent (or not sent
// at all) }. Each carries an id of the page's own, which the relay echoes in this phone's next
// welcome once it has forwarded it (it keeps no address): one said not sent is sent again once
// the phone is back, unless the welcome names its id.
let pending = null;

function signUpId() {
  const bytes = new Uint8Array(12);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

function ask(ctx, message) {
  pending = { message, unsent: false };
  note = null;
  if (!ctx.act(message)) {
    pending.unsent = true;
    note = { ok: false, text: connection.notSent };
  }
  ctx.render('captions');
}

export function unsent(messages, ctx) {
  if (!pending || !messages.includes(pending.message)) return;
  pending.unsent = true;
  note = { ok: false, text: connection.notSent };
  ctx.render('captions');
}

export function welcomed(m, ctx) {
  if (!pending || !pending.unsent) return;
  if (typeof m.recapSignUp === 'string' && m.recapSignUp === pending.message.signUp) {
    pending = null;
    note = { ok: true, text: thanks() };
    ctx.render('captions');
  } else if (m.room && m.room.recapEmail) {
    ask(ctx, asNow(ctx, m.room, pending.message));
  }
}

// A sign-up sent again carries the form as it is now: the address or the newsletter box may have
// changed since the press.
function asNow(ctx, room, message) {
  const field = slot && slot.querySelector('#recap-email');
  const typed = field ? field.value.trim() : '';
  const next = { ...message, email: typed || message.email, signUp: signUpId() };
  if (ctx.state.you) next.lang = ctx.state.you.lang;
  if (room.recapEmail.newsletter) next.newsletter = newsletterTicked;
  else delete next.newsletter;
  sent = next.email;
  return next;
}

function thanks() { return `Thanks! The recap will be sent to ${sent || 'you'}.`; }

// The offer and the recap stand under the page's head, which stays on screen on every tab and at
// any scroll: a phone sees them wherever it is looking (the captions it follows may be thousands of
// pixels below the list's top).
export function mount() {
  slot = document.getElementById('recap-slot');
}

export const handlers = {
  'recap.available'(m, ctx) {
    ctx.state.recap = m.recap || null;
    ctx.toast('The recap of this talk is ready.');
    ctx.render('captions');
  },
  'recap.email.result'(m, ctx) {
    pending = null;
    if (m.ok) { note = { ok: true, text: thanks() }; }
    else note = { ok: false, text: recapErrors[m.error] || 'Sign-up failed.' };
    ctx.render('captions');
  },
};

export function draw(ctx) {
  if (!slot) return;
  const { room, recap, you } = ctx.state;
  // Drawn again only when something it shows changed, not on every caption line.
  const key = JSON.stringify([room && room.recapEmail, recap, note, you && you.lang, ctx.state.ended, ctx.state.joined]);
  if (key === drawn) return;
  drawn = key;
  const parts = [];
  const online = recap && recap.url && /^https?:\/\//.test(recap.url);
  if (recap && ((recap.langs && recap.langs.length && !ctx.state.ended) || online)) {
    const lang = you ? you.lang : '';
    parts.push(h('section', { class: 'card recap', 'aria-label': 'Recap' }, h('h2', null, '📝 The recap is ready'),
      h('div', { class: 'row' },
        // The recap page is served by the talk's relay, which is gone once the talk has ended.
        recap.langs && recap.langs.length && !ctx.state.ended ? h('a', { class: 'btn primary', href: `/m/${ctx.slug}/recap?lang=${encodeURIComponent(lang)}` }, 'Open the recap') : null,
        online ? h('a', { class: 'btn', href: recap.url, target: '_blank', rel: 'noopener noreferrer' }, 'Read it online') : null)));
  }
  if (room && room.recapEmail && !(note && note.ok)) {
    const email = h('input', { id: 'recap-email', type: 'email', autocomplete: 'email', inputmode: 'email', maxlength: 254, placeholder: 'name@example.com' });
    const news = h('input', { id: 'recap-news', type: 'checkbox', checked: newsletterTicked,
      onchange: (e) => { newsletterTicked = e.target.checked; } });
    parts.push(h('form', { class: 'card recap', onsubmit: (e) => {
      e.preventDefault();
      sent = email.value.trim();
      const msg = { type: 'recap.email', email: sent, consentVersion: CONSENT_VERSION, lang: you ? you.lang : '', signUp: signUpId() };
      if (room.recapEmail.newsletter) msg.newsletter = news.checked;
      ask(ctx, msg);
    } },
    h('h2', null, '✉️ Get the recap by e-mail'),
    h('label', { for: 'recap-email' }, 'E-mail address'), email,
    room.recapEmail.newsletter ? h('label', { class: 'check', for: 'recap-news' }, news, 'Also send me the presenter’s newsletter') : null,
    h('p', { class: 'hint' }, 'Your address goes to the presenter only to send you the recap', room.recapEmail.newsletter ? ' (and the newsletter, if ticked)' : '', '.'),
    note ? h('p', { role: 'alert', style: 'color:var(--error);font-weight:600' }, note.text) : null,
    h('div', { class: 'row end' }, h('button', { class: 'btn primary', type: 'submit' }, 'Send me the recap'))));
  } else if (note && note.ok) {
    parts.push(h('p', { class: 'card', role: 'status' }, note.text));
  }
  // Not over the join form: it comes once the phone is in the room.
  if (!ctx.state.joined) parts.length = 0;
  fill(slot, parts);
  slot.hidden = parts.length === 0;
}
