// One-to-one chats with matched attendees and with the presenter: read marks, translations,
// blocking and reporting, expiry and the hand-off to an outside chat service.
import { h, fill, avatar, timeText } from './dom.js';
import { chatEndings, sentAfterAll } from './words.js';

let box, openId = null, wanted = null;
// The message sent last, until the room has it: { chatId, text, before: ids of this phone's
// messages in that chat that already read the same, unsent: said not sent }.
let typed = null;

function arrived(chatId, msg, ctx) {
  if (!msg || !msg.mine || !typed || chatId !== typed.chatId || msg.original !== typed.text || typed.before.has(msg.id)) return;
  const input = document.getElementById('chat-text');
  if (input && input.value.trim() === typed.text) input.value = '';
  if (typed.unsent) ctx.sentAfterAll(sentAfterAll.message);
  typed = null;
}

export function unsent(messages) {
  for (const m of messages) if (m.type === 'chat.message' && typed && m.chatId === typed.chatId && m.text === typed.text) typed.unsent = true;
}

// The chats, with their messages, come in the "chat.sync" that follows a welcome.
export function welcomed() {}

export function mount(ctx, panel) {
  box = h('div');
  panel.append(box);
  ctx.openChatWith = (req) => {
    wanted = req;
    ctx.act({ type: 'chat.open', ...req });
    ctx.showTab('chat');
  };
  // Messages that came in while the page was in the background are read once it is back.
  document.addEventListener('visibilitychange', () => { if (!document.hidden) ctx.render('chat'); });
}

function keep(ctx, view) {
  const old = ctx.state.chats.get(view.id);
  const messages = view.messages || (old && old.messages) || [];
  ctx.state.chats.set(view.id, { ...view, messages });
  if (wanted && (wanted.presenter ? view.kind === 'presenter' : view.peer && view.peer.uid === wanted.peer)) {
    wanted = null;
    openId = view.id;
  }
}

export const handlers = {
  'chat.sync'(m, ctx) {
    ctx.state.chats = new Map();
    for (const c of m.chats || []) {
      keep(ctx, c);
      for (const msg of c.messages || []) arrived(c.id, msg, ctx);
    }
    if (openId && !ctx.state.chats.has(openId)) openId = null;
    ctx.render('chat');
  },
  'chat.upsert'(m, ctx) { if (m.chat) keep(ctx, m.chat); ctx.render('chat'); },
  'chat.message'(m, ctx) {
    const c = ctx.state.chats.get(m.chatId);
    if (!c || !m.message) return;
    const i = c.messages.findIndex((x) => x.id === m.message.id);
    arrived(m.chatId, m.message, ctx);
    if (i >= 0) c.messages[i] = m.message;
    else {
      c.messages.push(m.message);
      if (c.messages.length > 500) c.messages.shift();
      if (!m.message.mine) c.unread = (c.unread || 0) + 1;
    }
    c.lastSeq = Math.max(c.lastSeq || 0, m.message.seq);
    if (m.message.mine) c.readUpTo = Math.max(c.readUpTo || 0, m.message.seq);
    ctx.render('chat');
  },
  'chat.expire'(m, ctx) {
    if (m.chatId) ctx.state.chats.delete(m.chatId);
    else ctx.state.chats.clear();
    if (openId && !ctx.state.chats.has(openId)) openId = null;
    ctx.toast(chatEndings[m.reason] || 'The chat has ended.');
    ctx.render('chat');
  },
  'chat.handoff'(m, ctx) {
    ctx.state.handoff = { url: String(m.url || ''), token: String(m.token || ''), endsAt: Date.now() + (Number(m.endsIn) || 0) };
    ctx.render('chat');
  },
};

// Marks what the attendee has on screen as read.
function markRead(ctx, c) {
  if (ctx.state.tab !== 'chat' || document.hidden || !c || (c.lastSeq || 0) <= (c.readUpTo || 0)) return;
  if (ctx.send({ type: 'chat.read', chatId: c.id, upTo: c.lastSeq })) { c.readUpTo = c.lastSeq; c.unread = 0; }
}

const peerName = (c) => (c.kind === 'presenter' ? (c.peer && c.peer.name) || 'Presenter' : (c.peer && c.peer.name) || 'Guest');

function conversation(ctx, c) {
  // After the talk what was said stays readable; nothing more can be sent.
  const ended = ctx.ended();
  const input = h('textarea', { id: 'chat-text', maxlength: 1000, rows: 2, placeholder: 'Message', disabled: ended });
  const reason = h('input', { id: 'report-reason', type: 'text', maxlength: 200, placeholder: 'What happened? (optional)' });
  const reportForm = h('form', { class: 'card', hidden: true, onsubmit: (e) => {
    e.preventDefault();
    ctx.act({ type: 'chat.report', chatId: c.id, reason: reason.value.trim() });
  } }, h('label', { for: 'report-reason', style: 'margin-top:0' }, `Report ${peerName(c)} to the presenter`), reason,
  h('p', { class: 'hint' }, 'Reporting also ends this chat and blocks this person.'),
  h('div', { class: 'row end' }, h('button', { class: 'btn primary', type: 'submit' }, 'Report')));
  const msgs = c.messages.map((msg) => h('div', { class: `msg ${msg.mine ? 'mine' : ''}` },
    h('span', { lang: msg.translated ? ctx.state.you && ctx.state.you.lang : msg.originalLang }, msg.text),
    msg.translated ? h('small', { lang: msg.originalLang }, `Original: ${msg.original}`) : null,
    h('small', null, timeText(msg.t), msg.translating ? ' · translating…' : '',
      msg.mine && msg.seq <= (c.peerRead || 0) ? ' · seen' : '')));
  return [
    h('div', { class: 'row' },
      h('button', { class: 'btn small', type: 'button', onclick: () => { openId = null; ctx.render('chat'); } }, '← Chats'),
      avatar(c.peer), h('h2', { style: 'flex:1;margin:0' }, peerName(c))),
    h('div', { class: 'msgs', role: 'log', 'aria-live': 'polite', 'aria-label': `Messages with ${peerName(c)}` },
      msgs.length ? msgs : h('p', { class: 'hint' }, 'Say hello.')),
    ended ? h('p', { class: 'hint' }, 'The talk has ended, so chats are closed.') : null,
    h('fieldset', { class: 'ended-form', disabled: ended }, h('form', { onsubmit: (e) => {
      e.preventDefault();
      if (ctx.ended()) return;
      const text = input.value.trim();
      const before = new Set(c.messages.filter((x) => x.mine && x.original === text).map((x) => x.id));
      if (text && ctx.act({ type: 'chat.message', chatId: c.id, text })) typed = { chatId: c.id, text, before, unsent: false };
    } }, h('label', { for: 'chat-text', class: 'hint' }, 'Your message'), input,
    h('div', { class: 'row end', style: 'margin-top:6px' }, h('button', { class: 'btn primary', type: 'submit' }, 'Send'))),
    h('div', { class: 'row', style: 'margin-top:12px' },
      h('button', { class: 'btn small', type: 'button', onclick: () => {
        if (confirm(`Block ${peerName(c)}? The chat ends and you cannot chat again.`)) ctx.act({ type: 'chat.block', chatId: c.id });
      } }, 'Block'),
      h('button', { class: 'btn small', type: 'button', onclick: () => { reportForm.hidden = !reportForm.hidden; if (!reportForm.hidden) reason.focus(); } }, 'Report')),
    reportForm),
  ];
}

function overview(ctx) {
  const { room, handoff } = ctx.state;
  const cs = (room && room.chat) || {};
  const parts = [h('h2', null, 'Chats')];
  if (handoff) {
    const web = /^https?:\/\//.test(handoff.url);
    parts.push(h('div', { class: 'card' }, h('p', null, 'Chats continue in another service.'),
      web ? h('a', { class: 'btn primary', href: `${handoff.url}#token=${encodeURIComponent(handoff.token)}`, target: '_blank', rel: 'noopener noreferrer' }, 'Continue chatting')
        : h('p', { class: 'hint' }, handoff.url)));
  } else if (cs.handedOff) {
    parts.push(h('p', { class: 'hint' }, 'Chats have moved elsewhere.'));
  }
  const closed = cs.closed || (ctx.ended() && !handoff && !cs.handedOff);
  if (closed) parts.push(h('p', { class: 'hint' }, 'Chats have ended.'));
  else if (typeof cs.endsIn === 'number') {
    const min = Math.max(0, Math.ceil((cs.endsIn - (Date.now() - ctx.state.roomAt)) / 60000));
    parts.push(h('p', { class: 'hint' }, `Chats end in about ${min} min.`));
  }
  const chats = [...ctx.state.chats.values()];
  parts.push(h('div', { class: 'chat-list' }, chats.map((c) => h('button', { class: 'btn', type: 'button', 'data-key': `open-${c.id}`,
    'aria-label': `Chat with ${peerName(c)}${c.unread ? `, ${c.unread} unread` : ''}`,
    onclick: () => { openId = c.id; ctx.render('chat'); } },
  avatar(c.peer), h('span', { class: 'grow' }, peerName(c), c.kind === 'presenter' ? ' (presenter)' : ''),
  c.unread ? h('span', { class: 'badge wait' }, String(c.unread)) : null))));
  if (!chats.length && !handoff && !cs.handedOff && !closed) parts.push(h('p', { class: 'hint' }, 'You can chat with people you meet.'));
  if (cs.presenter && !closed && !cs.handedOff && !handoff && ![...ctx.state.chats.values()].some((c) => c.kind === 'presenter')) {
    parts.push(h('button', { class: 'btn', type: 'button', onclick: () => ctx.openChatWith({ presenter: true }) }, '🎤 Chat with the presenter'));
  }
  return parts;
}

export function render(ctx) {
  if (!box) return;
  const c = openId && ctx.state.chats.get(openId);
  if (c) {
    fill(box, conversation(ctx, c));
    markRead(ctx, c);
  } else {
    fill(box, overview(ctx));
  }
}

export function badge(ctx) {
  let n = 0;
  for (const c of ctx.state.chats.values()) if (!(ctx.state.tab === 'chat' && c.id === openId)) n += c.unread || 0;
  return n;
}
