// The attendee page: joins the room named by /m/<slug>, keeps the room state the relay sends
// and draws the five sections.
import { h, $, fill, AVATARS, languageName } from './dom.js';
import { toastText, connection } from './words.js';
import { identity, Channel } from './conn.js';
import * as captions from './captions.js';
import * as qa from './qa.js';
import * as poll from './poll.js';
import * as meet from './meet.js';
import * as chat from './chat.js';
import * as recap from './recap.js';

const TABS = [
  ['captions', '💬', 'Captions', captions],
  ['questions', '❓', 'Questions', qa],
  ['poll', '📊', 'Poll', poll],
  ['meet', '🤝', 'Meet', meet],
  ['chat', '✉️', 'Chat', chat],
];
const COLORS = ['#45c2f9', '#f9a03f', '#7bd389', '#f25f8e', '#b388ff', '#ffd23f', '#4dd0c4', '#ff7a5c'];

const slug = (/^\/m\/([a-z0-9][a-z0-9-]{2,39})\/?$/.exec(location.pathname) || [])[1];
const store = {
  get(key) { try { return JSON.parse(localStorage.getItem(`qv.${key}.${slug}`) || 'null'); } catch { return null; } },
  set(key, value) { try { localStorage.setItem(`qv.${key}.${slug}`, JSON.stringify(value)); } catch { /* not kept */ } },
};

const ctx = {
  slug,
  state: {
    room: null, you: null, segments: [], questions: new Map(), replies: new Map(),
    meet: { likers: [], matches: [] }, poll: null, recap: null, chats: new Map(), handoff: null,
    tab: 'captions', joined: false,
  },
  send: (m) => !!channel && channel.send(m),
  // What the attendee pressed (Ask, Like, Vote, Chat…): while the socket is down it is said at
  // once, and the caller keeps what was typed.
  act: (m) => {
    if (channel && channel.send(m, true)) return true;
    notSent();
    return false;
  },
  toast,
  // Something said not sent that the room turns out to have: said so, and the "not sent" goes.
  sentAfterAll: (text) => {
    for (const el of document.querySelectorAll('#toasts .toast[data-unsent]')) el.remove();
    toast(text);
  },
  render,
  showTab,
  store,
  ended: () => talkEnded(),
};
window.quorvella = ctx; // for by-hand checks in the browser console
let channel = null;
let unsentProfile = null; // a profile edit the relay has not had yet

function sendProfile(profile) {
  if (channel && channel.send({ type: 'profile.update', profile }, true)) return true;
  unsentProfile = profile;
  notSent();
  return false;
}

// Drawing is batched: handlers mark areas, one pass draws them after the current message.
const dirty = new Set();
function render(...areas) {
  const first = dirty.size === 0;
  for (const a of areas) dirty.add(a);
  if (first) queueMicrotask(draw);
}
function draw() {
  const areas = [...dirty];
  dirty.clear();
  for (const [name, , , mod] of TABS) if (areas.includes(name) || areas.includes('all')) mod.render(ctx);
  if (areas.includes('room') || areas.includes('all')) { drawRoom(); if (!$('#join').hidden) showLangNote(); }
  drawBadges();
}

function notSent() { toast(ctx.state.unreachable ? connection.notSentUnreachable : connection.notSent, 'error').dataset.unsent = ''; }

// The sections that keep what they sent until the room has it (questions, replies, votes, chat
// messages, the recap sign-up): told what was said not sent, and given each welcome to compare.
const KEEPERS = [qa, poll, chat, recap];

// Actions sent into a socket that then turned out dead: said as if pressed while it was down (the
// fields that sent them keep their text until the relay has them). A profile edit among them
// waits to be sent again.
function onUnsent(messages) {
  for (const m of messages) if (m.type === 'profile.update') unsentProfile = m.profile;
  notSent();
  for (const mod of KEEPERS) mod.unsent(messages, ctx);
  // A first join that did not arrive: its form comes back, filled as it was.
  if (unsentProfile && !ctx.state.joined && $('#join').hidden && ctx.state.room) showJoin();
}

function toast(text, kind = 'info') {
  const el = h('div', { class: `toast ${kind}`, role: kind === 'error' ? 'alert' : 'status' }, text);
  $('#toasts').append(el);
  setTimeout(() => el.remove(), kind === 'error' ? 6000 : 4500);
  while ($('#toasts').children.length > 3) $('#toasts').firstChild.remove();
  return el;
}

const handlers = {
  welcome(m) {
    const s = ctx.state;
    s.room = m.room;
    s.roomAt = Date.now();
    s.you = m.you;
    s.segments = Array.isArray(m.segments) ? m.segments : [];
    s.questions = new Map((m.questions || []).map((q) => [q.id, q]));
    s.replies = new Map((m.replies || []).map((r) => [r.id, r]));
    s.meet = m.meet || { likers: [], matches: [] };
    s.poll = m.poll || null;
    s.recap = m.recap || null;
    // Chats of this socket arrive in the "chat.sync" frame that follows.
    s.chats = new Map();
    s.handoff = null;
    if (unsentProfile) {
      // An edit made while the phone was away: sent now, kept until the relay has it.
      const profile = unsentProfile;
      unsentProfile = null;
      sendProfile(profile);
    } else if (!m.you) {
      const saved = store.get('profile');
      if (saved) ctx.send({ type: 'profile.update', profile: saved });
      else if ($('#join').hidden) showJoin(); // a reconnect keeps what is being typed
    }
    if (m.you && !s.joined) enterRoom();
    // What the room holds of this phone's own: anything said not sent that is here went through.
    for (const mod of KEEPERS) mod.welcomed(m, ctx);
    render('all');
  },
  pong() {},
  toast(m) {
    const kind = m.kind === 'error' ? 'error' : 'info';
    if (kind === 'error') for (const mod of KEEPERS) if (mod.refused) mod.refused(String(m.message || ''), ctx);
    toast(toastText(String(m.message || '')), kind);
  },
  'room.update'(m) { ctx.state.room = m.room; ctx.state.roomAt = Date.now(); render('all'); },
};
for (const mod of [captions, qa, poll, meet, chat, recap]) Object.assign(handlers, mod.handlers);

function onMessage(m) {
  const fn = handlers[m.type];
  if (fn) fn(m, ctx);
}

// How long the phone tries before it says the talk cannot be reached: longer than the
// presenter's repair of the link takes, so a repair never reads as the end. It keeps trying after.
const UNREACHABLE_AFTER_MS = 45000;
let unreachableTimer;

// Status line: shown while the socket is not open.
function onState(state, wasOpen) {
  if (ctx.state.ended) return;
  const el = $('#status');
  if (state === 'open') {
    clearTimeout(unreachableTimer);
    unreachableTimer = undefined;
    el.hidden = true;
    el.textContent = '';
    if (ctx.state.unreachable) { ctx.state.unreachable = false; render('room'); }
    return;
  }
  if (unreachableTimer === undefined && !ctx.state.unreachable) unreachableTimer = setTimeout(markUnreachable, UNREACHABLE_AFTER_MS);
  el.hidden = false;
  el.textContent = statusText(wasOpen);
  if (!wasOpen) checkRoom();
}

function statusText(wasOpen) {
  if (ctx.state.unreachable) return connection.unreachable;
  return wasOpen || ctx.state.room ? connection.lost : connection.connecting;
}

// What the page shows stays readable: only the status line and the room line change.
function markUnreachable() {
  unreachableTimer = undefined;
  if (ctx.state.ended || $('#status').hidden) return;
  ctx.state.unreachable = true;
  $('#status').textContent = connection.unreachable;
  render('room');
}

// The relay closed the room for good: what was said stays readable, with the recap link when
// it is online.
function onEnded() {
  const s = ctx.state;
  s.ended = true;
  if (!s.joined) {
    showGone('Thanks for joining.', 'The talk has ended');
    return;
  }
  $('#status').hidden = true;
  if (s.room) s.room = { ...s.room, live: false, recapEmail: null };
  render('all');
}

function talkEnded() { return ctx.state.ended || !!(ctx.state.room && ctx.state.room.ended); }

// A link that names no room is said at once. A phone that has been in the room keeps trying: the
// room comes back when the presenter's computer makes it again (a repair, a restart), and if the
// talk has ended meanwhile, the room says so once the phone is back in it.
async function checkRoom() {
  if (ctx.state.room) return;
  try {
    const res = await fetch(`/api/rooms/${slug}`, { cache: 'no-store' });
    if (res.status === 404 && !ctx.state.room) showGone('This talk is not available. Check the link or scan the code again.');
  } catch { /* offline: keep retrying */ }
}

function showGone(text, title = 'Cannot join') {
  if (channel) channel.stop();
  $('#gone').hidden = false;
  fill($('#gone'), h('h2', null, title), h('p', null, text));
  $('#join').hidden = true;
  for (const [name] of TABS) $(`#panel-${name}`).hidden = true;
  $('#tabs').hidden = true;
  $('#status').hidden = true;
  $('#ended').hidden = true;
  $('#room-sub').hidden = true;
  $('#room-title').textContent = 'Quorvella';
  document.title = 'Quorvella';
}

// ----- joining -----

function preferredLanguage(room) {
  const langs = room.languages || [room.presenterLang];
  const wanted = navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language || 'en'];
  for (const w of wanted) {
    const exact = langs.find((l) => l.toLowerCase() === w.toLowerCase());
    if (exact) return exact;
  }
  for (const w of wanted) {
    const base = w.split('-')[0].toLowerCase();
    const same = langs.find((l) => l.split('-')[0].toLowerCase() === base);
    if (same) return same;
  }
  return room.presenterLang || langs[0];
}

function showJoin() {
  const s = ctx.state;
  const room = s.room;
  const prev = unsentProfile || s.you || store.get('profile') || {};
  const lang = prev.lang && room.languages.includes(prev.lang) ? prev.lang : preferredLanguage(room);
  const color = prev.color || COLORS[Math.floor(Math.random() * COLORS.length)];
  const av = prev.avatar && AVATARS[prev.avatar] ? prev.avatar : 'blob';
  const join = $('#join');
  const form = h('form', { novalidate: true, onsubmit: (e) => { e.preventDefault(); submit(); } },
    h('label', { for: 'join-name' }, 'Your name'),
    h('input', { id: 'join-name', type: 'text', maxlength: 32, autocomplete: 'nickname', value: prev.name || '', placeholder: 'How others see you' }),
    h('label', { for: 'join-lang' }, 'Captions and texts in'),
    h('select', { id: 'join-lang', onchange: () => showLangNote() }, room.languages.map((l) => h('option', { value: l, selected: l === lang }, `${languageName(l)} (${l})`))),
    h('p', { class: 'hint', id: 'join-lang-note', role: 'status', hidden: true }),
    h('fieldset', { class: 'swatches' }, h('legend', null, 'Avatar'),
      Object.keys(AVATARS).filter((k) => k !== 'presenter' && k !== 'anon').map((k) => h('label', { class: 'swatch' },
        h('input', { type: 'radio', name: 'avatar', value: k, checked: k === av, 'aria-label': k }),
        h('span', null, AVATARS[k])))),
    h('fieldset', { class: 'swatches' }, h('legend', null, 'Colour'),
      COLORS.map((c, i) => h('label', { class: 'swatch' },
        h('input', { type: 'radio', name: 'color', value: c, checked: c === color, 'aria-label': `Colour ${i + 1}` }),
        h('span', { style: `background:${c}` })))),
    h('details', null, h('summary', null, 'More about you (only for people you meet)'),
      h('label', { for: 'join-tagline' }, 'About you (optional)'),
      h('input', { id: 'join-tagline', type: 'text', maxlength: 120, value: prev.tagline || '' }),
      h('label', { for: 'join-contact' }, 'Contact (optional)'),
      h('input', { id: 'join-contact', type: 'text', maxlength: 120, value: prev.contact || '', autocomplete: 'email' }),
      h('label', { for: 'join-spot' }, 'How to find you in the room (optional)'),
      h('input', { id: 'join-spot', type: 'text', maxlength: 80, value: prev.spotMe || '' })),
    h('div', { class: 'row end', style: 'margin-top:14px' },
      s.you ? h('button', { class: 'btn', type: 'button', onclick: () => { join.hidden = true; showPanels(true); } }, 'Cancel') : null,
      h('button', { class: 'btn primary', type: 'submit' }, s.you ? 'Save' : 'Join')));
  fill(join, h('h2', { id: 'join-title' }, s.you ? 'Your profile' : `Join “${room.title}”`), form);
  showLangNote();
  join.hidden = false;
  showPanels(false);
  window.scrollTo(0, 0); // the form opens at its top, wherever the page was
  $('#join-name').focus();

  function submit() {
    const pick = (name) => (form.querySelector(`input[name=${name}]:checked`) || {}).value;
    const profile = {
      name: $('#join-name').value.trim(),
      avatar: pick('avatar') || 'blob',
      color: pick('color') || COLORS[0],
      lang: $('#join-lang').value,
      tagline: $('#join-tagline').value.trim(),
      contact: $('#join-contact').value.trim(),
      spotMe: $('#join-spot').value.trim(),
    };
    store.set('profile', profile);
    // Not connected: said as an Ask or a Vote is, and sent once the phone is back. A first join
    // keeps its form; the room opens when the relay has the profile.
    if (!sendProfile(profile) && !s.joined) return;
    join.hidden = true;
    if (s.joined) showPanels(true);
  }
}

// The note under the language picker follows the room: what it reads untranslated may come or
// change while the form is open.
function showLangNote() {
  const note = $('#join-lang-note'), pick = $('#join-lang');
  if (!note || !pick) return;
  const t = captions.untranslatedNote(ctx.state.room, pick.value);
  fill(note, t);
  note.hidden = !t;
}

function enterRoom() {
  ctx.state.joined = true;
  $('#join').hidden = true;
  $('#settings-open').hidden = false;
  showPanels(true);
  showTab(ctx.state.tab);
}

function showPanels(on) {
  $('#tabs').hidden = !on;
  for (const [name] of TABS) $(`#panel-${name}`).hidden = !on || name !== ctx.state.tab;
}

function showTab(name, focus = false) {
  ctx.state.tab = name;
  for (const [n] of TABS) {
    const b = $(`#tab-${n}`);
    b.setAttribute('aria-selected', String(n === name));
    b.tabIndex = n === name ? 0 : -1;
    $(`#panel-${n}`).hidden = n !== name || !$('#join').hidden;
  }
  if (focus) $(`#tab-${name}`).focus();
  render(name);
}

function buildTabs() {
  const nav = $('#tabs');
  fill(nav, TABS.map(([name, ico, label], i) => h('button', {
    id: `tab-${name}`, role: 'tab', type: 'button', 'aria-controls': `panel-${name}`, 'aria-selected': 'false',
    onclick: () => showTab(name),
    onkeydown: (e) => {
      const step = e.key === 'ArrowRight' ? 1 : e.key === 'ArrowLeft' ? -1 : 0;
      if (step) { e.preventDefault(); showTab(TABS[(i + step + TABS.length) % TABS.length][0], true); }
    },
  }, h('span', { class: 'ico', 'aria-hidden': 'true' }, ico), h('span', null, label), h('span', { class: 'dot', hidden: true }))));
}

function drawBadges() {
  const counts = { poll: poll.badge(ctx), meet: meet.badge(ctx), chat: chat.badge(ctx) };
  for (const [name, , label] of TABS) {
    const b = $(`#tab-${name}`);
    if (!b) continue;
    const n = counts[name] || 0;
    const dot = b.querySelector('.dot');
    dot.hidden = !n;
    dot.textContent = n > 9 ? '9+' : String(n || '');
    b.setAttribute('aria-label', n ? `${label}, ${n} new` : label);
  }
}

function drawRoom() {
  const room = ctx.state.room;
  if (!room || !$('#gone').hidden) return;
  $('#ended').hidden = !talkEnded();
  $('#room-title').textContent = room.title;
  document.title = room.title;
  const sub = $('#room-sub');
  fill(sub, h('span', { class: `live-dot ${room.live && !talkEnded() && !ctx.state.unreachable ? 'on' : ''}`, 'aria-hidden': 'true' }),
    talkEnded() ? 'Ended' : ctx.state.unreachable ? 'Cannot be reached' : room.live ? 'Live' : 'Presenter away',
    room.presenterName ? ` · ${room.presenterName}` : '',
    ` · ${room.attendeeCount} here`);
}

// ----- settings -----

function textSize() { return Number(localStorage.getItem('qv.captionSize')) || 1.35; }
function applyTextSize(size) {
  document.documentElement.style.setProperty('--caption', `${size}rem`);
  try { localStorage.setItem('qv.captionSize', String(size)); } catch { /* not kept */ }
}
ctx.textSize = { get: textSize, set: applyTextSize };

function openSettings() {
  const dlg = $('#settings');
  fill(dlg, h('h2', { id: 'settings-title' }, 'Settings'),
    h('p', null, 'Signed in as ', h('b', null, ctx.state.you ? ctx.state.you.name || 'Guest' : 'Guest'),
      ctx.state.you ? ` · ${languageName(ctx.state.you.lang)}` : ''),
    h('div', { class: 'row' },
      h('button', { class: 'btn', type: 'button', onclick: () => { dlg.close(); showJoin(); } }, 'Edit profile and language'),
      h('button', { class: 'btn', type: 'button', onclick: () => dlg.close() }, 'Close')));
  dlg.showModal();
}

// ----- start -----

function start() {
  applyTextSize(textSize());
  if (!slug) {
    showGone('Open the link shown in the talk, or scan its code.');
    return;
  }
  buildTabs();
  for (const [name, , , mod] of TABS) mod.mount(ctx, $(`#panel-${name}`));
  recap.mount(ctx);
  $('#settings-open').addEventListener('click', openSettings);
  ctx.showJoin = showJoin;
  channel = new Channel(slug, identity(slug), { message: onMessage, state: onState, ended: onEnded, unsent: onUnsent });
  ctx.channel = channel;
}

start();
