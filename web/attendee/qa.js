// Questions: asking (anonymously where the room allows it), likes, sorting, own pending
// questions, reply threads, the relay's notices, and the reaction buttons.
import { h, fill, avatar, timeText } from './dom.js';
import { notices, REACTIONS, sentAfterAll } from './words.js';

let list, form, anon, anonRow, reactions, closedNote, textBox, sendButton, endedNote;
const open = new Set(); // questions whose thread is unfolded
// What was sent last, until the room has it: the field is emptied once the relay has taken it,
// and kept on a refusal. Each holds its text, the ids of this phone's items that already read
// the same (so an earlier copy is not taken for it), and whether it was said not sent.
let asked = null, replied = null;

function own(items, text, extra = () => true) {
  return new Set([...items.values()].filter((x) => x.mine && x.original === text && extra(x)).map((x) => x.id));
}

// The question or reply is the one sent last: the field goes (unless the attendee has typed
// something else since), and if the page had said it was not sent, it says it went through.
function arrivedQuestion(q, ctx) {
  if (!q.mine || !asked || q.original !== asked.text || asked.before.has(q.id)) return;
  if (textBox.value.trim() === asked.text) textBox.value = '';
  if (asked.unsent) ctx.sentAfterAll(sentAfterAll.question);
  asked = null;
}

function arrivedReply(r, ctx) {
  if (!r.mine || !replied || r.questionId !== replied.id || r.original !== replied.text || replied.before.has(r.id)) return;
  const box = document.getElementById(`reply-${replied.id}`);
  if (box && box.value.trim() === replied.text) box.value = '';
  if (replied.unsent) ctx.sentAfterAll(sentAfterAll.reply);
  replied = null;
}

export function unsent(messages) {
  for (const m of messages) {
    if (m.type === 'question.ask' && asked && m.text === asked.text) asked.unsent = true;
    if (m.type === 'question.reply' && replied && m.id === replied.id && m.text === replied.text) replied.unsent = true;
  }
}

// The welcome lists this phone's own questions and replies, waiting ones included.
export function welcomed(m, ctx) {
  for (const q of m.questions || []) arrivedQuestion(q, ctx);
  for (const r of m.replies || []) arrivedReply(r, ctx);
}

export function mount(ctx, panel) {
  reactions = h('div', { class: 'reactions', role: 'group', 'aria-label': 'React' },
    REACTIONS.map(([kind, emoji, label]) => h('button', {
      class: 'btn', type: 'button', 'aria-label': label, title: label,
      onclick: () => ctx.act({ type: 'reaction.send', kind }),
    }, emoji)));
  textBox = h('textarea', { id: 'ask-text', maxlength: 280, rows: 2, placeholder: 'Type your question' });
  anon = h('input', { id: 'ask-anon', type: 'checkbox' });
  anonRow = h('label', { class: 'check', for: 'ask-anon' }, anon, 'Ask anonymously');
  sendButton = h('button', { class: 'btn primary', type: 'submit' }, 'Send');
  endedNote = h('p', { class: 'hint', hidden: true }, 'The talk has ended, so questions are closed.');
  form = h('form', { class: 'card', onsubmit: (e) => {
    e.preventDefault();
    if (ctx.ended()) return;
    const text = textBox.value.trim();
    if (text.length < 3) { ctx.toast('A question needs at least 3 characters.', 'error'); return; }
    const before = own(ctx.state.questions, text);
    if (ctx.act({ type: 'question.ask', text, anonymous: anon.checked && !anonRow.hidden })) asked = { text, before, unsent: false };
  } },
  h('label', { for: 'ask-text', style: 'margin-top:0' }, 'Ask the presenter'), textBox, endedNote,
  h('div', { class: 'row' }, anonRow, h('span', { style: 'flex:1' }), sendButton));
  closedNote = h('p', { class: 'hint' });
  list = h('div', { 'aria-label': 'Questions' });
  panel.append(reactions, form, closedNote, h('h2', null, 'Questions'), list);
}

export const handlers = {
  'question.upsert'(m, ctx) {
    const q = m.question;
    if (!q) return;
    arrivedQuestion(q, ctx);
    ctx.state.questions.set(q.id, q);
    ctx.render('questions', 'meet');
  },
  'question.remove'(m, ctx) { ctx.state.questions.delete(m.id); ctx.render('questions', 'meet'); },
  'reply.upsert'(m, ctx) {
    const r = m.reply;
    if (!r) return;
    arrivedReply(r, ctx);
    ctx.state.replies.set(r.id, r);
    ctx.render('questions');
  },
  'reply.remove'(m, ctx) { ctx.state.replies.delete(m.id); ctx.render('questions'); },
  'reaction.burst'(m) { burst(m.burst); },
  notify(m, ctx) {
    ctx.toast(notices[m.kind] || 'Your question was updated.');
    if (m.kind === 'reply' && m.questionId) open.add(m.questionId);
    ctx.render('questions');
  },
};

// Floating reactions: a few emoji per kind rise over the page, and the burst's total shows.
function burst(b) {
  if (!b || !b.counts) return;
  const layer = document.getElementById('bursts');
  for (const [kind, emoji] of REACTIONS) {
    const n = Math.min(Number(b.counts[kind]) || 0, 8);
    for (let i = 0; i < n; i++) {
      const el = h('span', { class: 'burst', 'data-kind': kind, style: `left:${8 + Math.random() * 80}%;animation-delay:${i * 120}ms` }, emoji);
      layer.append(el);
      setTimeout(() => el.remove(), 2600 + i * 120);
    }
  }
  const pill = h('span', { class: 'burst-total' }, `+${Number(b.total) || 0}`);
  layer.append(pill);
  setTimeout(() => pill.remove(), 2000);
}

function rank(a, b) {
  const pin = (q) => (q.pinned ? 0 : 1);
  const done = (q) => (q.answered ? 1 : 0);
  return pin(a) - pin(b) || done(a) - done(b) || b.likes - a.likes || a.createdAt - b.createdAt;
}

function author(person, fallback) {
  const p = person && person.uid ? person : null;
  return [avatar(p || { avatar: 'anon', color: '#8a9bb8' }), h('span', { class: 'who' }, p ? p.name || 'Guest' : fallback)];
}

function replyItem(r, room, mine) {
  const who = r.presenter ? (room.presenterName || 'Presenter') : (r.author && r.author.uid ? r.author.name || 'Guest' : 'Anonymous');
  return h('li', { class: 'reply' },
    h('div', { class: 'q-head' }, avatar(r.presenter ? r.author : r.author && r.author.uid ? r.author : { avatar: 'anon' }),
      h('span', { class: 'who' }, who), r.presenter ? h('span', { class: 'badge' }, 'Presenter') : null,
      r.asker ? h('span', { class: 'badge' }, 'Asker') : null,
      r.pending ? h('span', { class: 'badge wait' }, 'Waiting for approval') : null,
      h('span', null, timeText(r.createdAt))),
    h('p', { class: 'q-text', lang: r.translated ? mine : r.originalLang }, r.text),
    r.translated ? h('p', { class: 'q-original', lang: r.originalLang }, `Original: ${r.original}`) : null);
}

function question(q, ctx) {
  const { room } = ctx.state;
  const viewerLang = ctx.state.you ? ctx.state.you.lang : undefined;
  const replies = [...ctx.state.replies.values()].filter((r) => r.questionId === q.id).sort((a, b) => a.createdAt - b.createdAt);
  const unfolded = open.has(q.id);
  const like = () => ctx.act({ type: 'question.like', id: q.id, like: !q.likedByMe });
  const body = [];
  if (unfolded) {
    const box = h('textarea', { id: `reply-${q.id}`, maxlength: 500, rows: 2, placeholder: 'Write a reply' });
    body.push(h('ul', { class: 'replies', style: 'list-style:none' }, replies.map((r) => replyItem(r, room, viewerLang))));
    if (room.threadsLocked || ctx.ended()) body.push(h('p', { class: 'hint' }, 'Replies are closed.'));
    else if (!q.pending) {
      body.push(h('form', { onsubmit: (e) => {
        e.preventDefault();
        const text = box.value.trim();
        const before = own(ctx.state.replies, text, (r) => r.questionId === q.id);
        if (text && ctx.act({ type: 'question.reply', id: q.id, text })) replied = { id: q.id, text, before, unsent: false };
      } }, h('label', { for: `reply-${q.id}`, class: 'hint' }, 'Your reply'), box,
      h('div', { class: 'row end', style: 'margin-top:6px' }, h('button', { class: 'btn small primary', type: 'submit' }, 'Reply'))));
    }
  }
  return h('article', { class: `q ${q.pinned ? 'pinned' : ''}`, 'data-qid': q.id, 'aria-label': `Question: ${q.text}` },
    h('div', { class: 'q-head' }, author(q.anonymous && !q.mine ? null : q.author, 'Anonymous'),
      q.mine ? h('span', { class: 'badge' }, 'You') : null,
      q.pinned ? h('span', { class: 'badge' }, '📌 Pinned') : null,
      q.answered ? h('span', { class: 'badge ok' }, '✓ Answered') : null,
      q.pending ? h('span', { class: 'badge wait' }, 'Waiting for approval') : null),
    h('p', { class: 'q-text', lang: q.translated ? viewerLang : q.originalLang }, q.text),
    q.translated ? h('p', { class: 'q-original', lang: q.originalLang }, `Original: ${q.original}`) : null,
    h('div', { class: 'row' },
      q.pending ? null : h('button', { class: 'btn small like', type: 'button', 'aria-pressed': String(!!q.likedByMe), 'data-key': `like-${q.id}`, disabled: ctx.ended(),
        'aria-label': `Like, ${q.likes} ${q.likes === 1 ? 'like' : 'likes'}`, onclick: like }, '👍 ', h('span', { class: 'count' }, String(q.likes))),
      q.pending ? null : h('button', { class: 'btn small', type: 'button', 'aria-expanded': String(unfolded), 'data-key': `thread-${q.id}`,
        onclick: () => { if (unfolded) open.delete(q.id); else open.add(q.id); ctx.render('questions'); } },
      replies.length ? `💬 ${replies.length} ${replies.length === 1 ? 'reply' : 'replies'}` : '💬 Reply'),
      q.likedByMe && !q.mine ? h('button', { class: 'btn small', type: 'button', 'data-key': `meet-${q.id}`,
        onclick: () => ctx.act({ type: 'meet.request', questionId: q.id }) }, '🤝 Meet the asker') : null,
      q.mine ? h('button', { class: 'btn small', type: 'button', 'data-key': `del-${q.id}`,
        onclick: () => { if (confirm('Delete your question?')) ctx.act({ type: 'question.delete', id: q.id }); } }, 'Delete') : null),
    body);
}

export function render(ctx) {
  const { room } = ctx.state;
  if (!list || !room) return;
  const ended = ctx.ended();
  reactions.hidden = !(room.qaOpen && !room.threadsLocked) || ended;
  // Once the talk is over nothing asked here would reach the presenter.
  textBox.disabled = ended;
  anon.disabled = ended;
  sendButton.disabled = ended;
  endedNote.hidden = !ended;
  anonRow.hidden = !!room.anonymousOff;
  closedNote.textContent = room.moderation ? 'The presenter approves questions before others see them.' : '';
  closedNote.hidden = !room.moderation;
  const qs = [...ctx.state.questions.values()].sort(rank);
  fill(list, qs.length ? qs.map((q) => question(q, ctx)) : h('p', { class: 'hint' }, 'No questions yet. Be the first to ask.'));
}

export function badge() { return 0; }
