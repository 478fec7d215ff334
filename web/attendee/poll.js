// The room's poll: voting in each of the four kinds while it is open, the results once it
// has closed.
import { h, fill } from './dom.js';

let box, ticker, draft = null; // draft: the choice being edited before it is sent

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
  const submit = (choice) => ctx.act({ type: 'poll.vote', id: p.id, choice });
  if (p.type === 'scale') {
    return h('div', null,
      h('p', { class: 'hint', id: 'scale-hint' }, '1 = lowest, 5 = highest'),
      h('div', { class: 'scale', role: 'group', 'aria-labelledby': 'poll-q' },
        [1, 2, 3, 4, 5].map((n) => h('button', { class: 'btn', type: 'button', 'data-key': `scale-${n}`,
          'aria-pressed': String(p.myVote === n), 'aria-describedby': 'scale-hint', onclick: () => submit(n) }, String(n)))));
  }
  if (p.type === 'wordcloud') {
    const input = h('input', { id: 'poll-word', type: 'text', maxlength: 60, placeholder: 'A few words',
      value: draft !== null ? draft : typeof p.myVote === 'string' ? p.myVote : '', oninput: (e) => { draft = e.target.value; } });
    return h('form', { onsubmit: (e) => { e.preventDefault(); const v = input.value.trim(); if (v && submit(v)) draft = null; } },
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
    if (submit(picked)) draft = null;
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
      closed || over ? '' : timer, !closed && p.myVote !== undefined ? ' · your vote is in' : ''),
    closed ? (p.resultsVisible ? results(p) : null)
      : over ? h('fieldset', { class: 'ended-form', disabled: true }, voteForm(p, ctx)) : voteForm(p, ctx)));
}

export function badge(ctx) {
  const p = ctx.state.poll;
  return p && p.state === 'open' && p.myVote === undefined && ctx.state.tab !== 'poll' && !ctx.ended() ? 1 : 0;
}
