// The room's poll: voting in each of the four kinds while it is open, the results once it
// has closed.
import { h, fill } from './dom.js';
import { sentAfterAll } from './words.js';

let box, ticker, draft = null; // draft: the choice being edited, kept until the room has it
// The vote sent last, until the room shows it: { id, choice, before: the vote shown when it was
// sent, unsent: said not sent }. Until then the page does not say the vote is in.
let pending = null;

// A vote as the relay stores it: option ids in option order, a word cloud's answer folded.
function stored(p, choice) {
  if (Array.isArray(choice)) return p.options.map((o) => o.id).filter((id) => choice.includes(id));
  if (typeof choice === 'string') {
    return choice.normalize('NFC').toLowerCase().replace(/\s+/gu, ' ').replace(/^[\s\p{P}]+|[\s\p{P}]+$/gu, '').slice(0, 40);
  }
  return choice;
}

// The room's view of the poll: the vote sent last is in once it shows there (or, on a live link,
// the room holds some other vote of this phone's than before, which can only be a later one of
// its own). A vote said not sent is in only when the room holds that very vote: a vote that was
// on its way when it went counts as nothing the room has.
function settle(p, ctx) {
  if (!pending || !p || p.id !== pending.id || p.myVote === undefined) return;
  const arrived = sameVote(p.myVote, stored(p, pending.choice));
  if (!arrived && (pending.unsent || sameVote(p.myVote, pending.before))) return;
  if (draft !== null && sameVote(stored(p, draft), p.myVote)) draft = null;
  if (pending.unsent) ctx.sentAfterAll(sentAfterAll.vote);
  pending = null;
}

export function unsent(messages, ctx) {
  for (const m of messages) if (m.type === 'poll.vote' && pending && m.id === pending.id && sameVote(m.choice, pending.choice)) pending.unsent = true;
  ctx.render('poll');
}

export function welcomed(m, ctx) {
  settle(m.poll, ctx);
  // Not in the room after all: what was picked stays picked, to be sent again.
  if (pending && pending.unsent) pending = null;
}

// A refusal (closed, too fast, not valid) answers the vote sent last: the pick stays.
const REFUSALS = ['poll closed', 'invalid vote', 'slow down', 'profile required'];
export function refused(message, ctx) {
  if (!pending || !REFUSALS.includes(message)) return;
  pending = null;
  ctx.render('poll');
}

export function mount(ctx, panel) {
  box = h('div');
  panel.append(h('h2', null, 'Poll'), box);
}

export const handlers = {
  'poll.update'(m, ctx) {
    const before = ctx.state.poll;
    if (!before || !m.poll || before.id !== m.poll.id) draft = null;
    ctx.state.poll = m.poll || null;
    if (m.poll) m.poll.receivedAt = Date.now();
    settle(m.poll, ctx);
    ctx.render('poll');
  },
};

function secondsLeft(p) {
  if (typeof p.closesIn !== 'number') return null;
  return Math.max(0, Math.ceil((p.closesIn - (Date.now() - p.receivedAt)) / 1000));
}

function sameVote(a, b) { return JSON.stringify(a) === JSON.stringify(b); }

function voteForm(p, ctx) {
  const voted = p.myVote !== undefined;
  const submit = (choice) => {
    const sent = ctx.act({ type: 'poll.vote', id: p.id, choice });
    // A vote still on its way counts as the one shown, so its answer does not settle this one.
    const before = pending && pending.id === p.id ? stored(p, pending.choice) : p.myVote;
    if (sent) pending = { id: p.id, choice, before, unsent: false };
    ctx.render('poll');
    return sent;
  };
  if (p.type === 'scale') {
    return h('div', null,
      h('p', { class: 'hint', id: 'scale-hint' }, '1 = lowest, 5 = highest'),
      h('div', { class: 'scale', role: 'group', 'aria-labelledby': 'poll-q' },
        [1, 2, 3, 4, 5].map((n) => h('button', { class: 'btn', type: 'button', 'data-key': `scale-${n}`,
          'aria-pressed': String((pending && pending.id === p.id ? pending.choice : p.myVote) === n), 'aria-describedby': 'scale-hint', onclick: () => submit(n) }, String(n)))));
  }
  if (p.type === 'wordcloud') {
    const input = h('input', { id: 'poll-word', type: 'text', maxlength: 60, placeholder: 'A few words',
      value: draft !== null ? draft : typeof p.myVote === 'string' ? p.myVote : '', oninput: (e) => { draft = e.target.value; } });
    return h('form', { onsubmit: (e) => { e.preventDefault(); const v = input.value.trim(); if (v) { draft = v; submit(v); } } },
      h('label', { for: 'poll-word' }, 'Your answer'), input,
      h('div', { class: 'row end', style: 'margin-top:8px' }, h('button', { class: 'btn primary', type: 'submit' }, voted ? 'Change answer' : 'Send')));
  }
  const multi = p.type === 'multi';
  const current = draft || (Array.isArray(p.myVote) ? p.myVote : []);
  const max = multi ? p.maxChoices || p.options.length : 1;
  const inputs = p.options.map((o) => h('label', { class: 'opt' },
    h('input', { type: multi ? 'checkbox' : 'radio', name: 'poll-opt', value: o.id, checked: current.includes(o.id), 'data-key': `opt-${o.id}`,
      onchange: () => {
        let picked = [...box.querySelectorAll('input[name=poll-opt]:checked')].map((i) => i.value);
        if (picked.length > max) {
          ctx.toast(`Pick at most ${max}.`, 'error');
          picked = picked.filter((id) => id !== o.id);
          box.querySelector(`input[value="${CSS.escape(o.id)}"]`).checked = false;
        }
        draft = picked;
      } }), h('span', null, o.text)));
  return h('form', { onsubmit: (e) => {
    e.preventDefault();
    const picked = [...box.querySelectorAll('input[name=poll-opt]:checked')].map((i) => i.value);
    if (!picked.length) { ctx.toast('Pick an answer first.', 'error'); return; }
    // Kept until the room has it: an unsent pick stays picked.
    draft = picked;
    submit(picked);
  } },
  h('fieldset', { style: 'border:0;padding:0;margin:0' }, h('legend', { class: 'hint' }, multi ? `Pick up to ${max}` : 'Pick one'), inputs),
  h('div', { class: 'row end', style: 'margin-top:8px' },
    h('button', { class: 'btn primary', type: 'submit' }, voted && !(draft && !sameVote(draft, p.myVote)) ? 'Vote again' : 'Vote')));
}

function results(p) {
  if (p.type === 'wordcloud') {
    const words = Array.isArray(p.results) ? p.results : [];
    const top = Math.max(1, ...words.map((w) => w.count));
    return words.length
      ? h('div', { class: 'cloud' }, words.map((w) => h('span', { style: `font-size:${(0.9 + 1.6 * (w.count / top)).toFixed(2)}rem`,
        'aria-label': `${w.word}: ${w.count}` }, w.word)))
      : h('p', { class: 'hint' }, 'No answers to show.');
  }
  const counts = Array.isArray(p.results) ? p.results : [];
  const label = (id) => (p.type === 'scale' ? id : (p.options.find((o) => o.id === id) || { text: id }).text);
  const total = Math.max(1, p.total);
  const mine = (id) => (Array.isArray(p.myVote) ? p.myVote.includes(id) : String(p.myVote) === id);
  return h('div', null, counts.map((c) => {
    const pct = Math.round((100 * c.count) / total);
    return h('div', { class: 'bar' },
      h('div', { class: 'bar-label' }, h('span', null, label(c.optionId), mine(c.optionId) ? ' (your vote)' : ''), h('b', null, `${c.count} · ${pct}%`)),
      h('div', { class: 'bar-track', role: 'presentation' }, h('div', { class: 'bar-fill', style: `width:${pct}%` })));
  }));
}

// What the hint says of this phone's vote: in only when the pick drawn is the one the room
// holds; a pick drawn that the room does not have (changed, or lost on the way) is said not sent
// while it still can be, and not counted once the talk has ended.
function voteWord(p, over) {
  const onItsWay = pending && pending.id === p.id;
  const unheld = draft !== null && !sameVote(stored(p, draft), p.myVote);
  if (over && (onItsWay || unheld)) return p.myVote === undefined ? ' · your vote was not counted' : ' · your change was not counted';
  if (p.myVote === undefined || onItsWay) return '';
  if (unheld) return ' · your change is not sent yet';
  return ' · your vote is in';
}

export function render(ctx) {
  if (!box) return;
  clearInterval(ticker);
  const p = ctx.state.poll;
  if (!p) { fill(box, h('p', { class: 'hint' }, 'No poll right now. When the presenter starts one, it shows here.')); return; }
  const closed = p.state === 'closed';
  // A poll the talk ended under takes no more votes, whether or not the room could close it.
  const over = !closed && ctx.ended();
  const left = secondsLeft(p);
  const timer = h('span', { class: 'hint', 'aria-live': 'off' });
  const tick = () => {
    const s = secondsLeft(p);
    timer.textContent = s === null ? '' : ` · closes in ${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
  };
  tick();
  if (!closed && !over && left !== null) ticker = setInterval(tick, 1000);
  fill(box, h('div', { class: 'card' },
    h('p', { class: 'q-text', id: 'poll-q', style: 'font-weight:700' }, p.question),
    h('p', { class: 'hint' }, closed ? 'Closed' : over ? 'The talk has ended' : 'Open', ` · ${p.total} ${p.total === 1 ? 'vote' : 'votes'}`,
      closed || over ? '' : timer, closed ? '' : voteWord(p, over)),
    closed ? (p.resultsVisible ? results(p) : null)
      : over ? h('fieldset', { class: 'ended-form', disabled: true }, voteForm(p, ctx)) : voteForm(p, ctx)));
}

export function badge(ctx) {
  const p = ctx.state.poll;
  return p && p.state === 'open' && p.myVote === undefined && ctx.state.tab !== 'poll' && !ctx.ended() ? 1 : 0;
}
