// Meeting people: requests over a shared question, answering them, and the revealed profile
// and icebreakers of an accepted match.
import { h, fill, avatar } from './dom.js';

let box;

export function mount(ctx, panel) {
  box = h('div');
  panel.append(h('h2', null, 'Meet people'), box);
}

export const handlers = {
  'meet.update'(m, ctx) { ctx.state.meet = m.meet || { likers: [], matches: [] }; ctx.render('meet', 'chat'); },
};

const nameOf = (p) => (p && p.name) || (p && p.avatar === 'anon' ? 'Anonymous asker' : 'Guest');

function person(p, extra) {
  return h('div', { class: 'row', style: 'flex-wrap:nowrap' }, avatar(p, 'big'),
    h('div', { style: 'flex:1;min-width:0' }, h('b', null, nameOf(p)), p.tagline ? h('div', { class: 'hint' }, p.tagline) : null, extra));
}

function match(mt, ctx) {
  const p = mt.peer || {};
  const about = mt.questionText ? h('p', { class: 'hint' }, `About: “${mt.questionText}”`) : null;
  if (mt.status === 'pending' && !mt.outgoing) {
    return h('article', { class: 'card', 'data-match': mt.id }, person(p, h('div', null, 'wants to meet you')), about,
      h('div', { class: 'row end' },
        h('button', { class: 'btn', type: 'button', 'data-key': `decline-${mt.id}`, onclick: () => ctx.act({ type: 'meet.respond', matchId: mt.id, accept: false }) }, 'Decline'),
        h('button', { class: 'btn primary', type: 'button', 'data-key': `accept-${mt.id}`, onclick: () => ctx.act({ type: 'meet.respond', matchId: mt.id, accept: true }) }, 'Accept')));
  }
  if (mt.status === 'pending') {
    return h('article', { class: 'card', 'data-match': mt.id }, person(p, h('div', { class: 'hint' }, 'Waiting for an answer')), about);
  }
  const chatState = (ctx.state.room && ctx.state.room.chat) || {};
  const breakers = Array.isArray(mt.icebreakers) ? mt.icebreakers : [];
  return h('article', { class: 'card', 'data-match': mt.id },
    person(p, h('div', { class: 'badge ok' }, '🎉 You are meeting')), about,
    p.spotMe ? h('p', null, h('b', null, 'Find them: '), p.spotMe) : null,
    p.contact ? h('p', null, h('b', null, 'Contact: '), p.contact) : null,
    h('h3', null, 'Conversation starters'),
    breakers.length ? breakers.map((b) => h('div', { class: 'icebreaker' }, b.topic ? h('b', null, b.topic) : null, b.prompt))
      : h('p', { class: 'hint' }, mt.icebreakerSource === 'pending' ? 'Finding conversation starters…' : 'No conversation starters.'),
    chatState.closed || chatState.handedOff ? null : h('div', { class: 'row end', style: 'margin-top:8px' },
      h('button', { class: 'btn', type: 'button', 'data-key': `chat-${mt.id}`, onclick: () => ctx.openChatWith({ peer: p.uid }) }, '✉️ Chat')));
}

export function render(ctx) {
  if (!box) return;
  const { likers = [], matches = [] } = ctx.state.meet || {};
  const parts = [];
  if (matches.length) parts.push(matches.map((mt) => match(mt, ctx)));
  for (const entry of likers) {
    parts.push(h('section', { class: 'card' }, h('h3', { style: 'margin-top:0' }, `They liked your question “${entry.questionText}”`),
      entry.people.map((p) => h('div', { class: 'row', style: 'margin:6px 0' }, avatar(p), h('span', { style: 'flex:1' }, nameOf(p)),
        h('button', { class: 'btn small', type: 'button', 'data-key': `ask-${entry.questionId}-${p.uid}`,
          onclick: () => ctx.act({ type: 'meet.request', questionId: entry.questionId, toUid: p.uid }) }, 'Ask to meet')))));
  }
  fill(box, parts.length ? parts : h('p', { class: 'hint' },
    'Like a question to be able to meet its asker. When people like your question, you can meet them here.'));
}

export function badge(ctx) {
  const { matches = [] } = ctx.state.meet || {};
  return ctx.state.tab === 'meet' ? 0 : matches.filter((m) => m.status === 'pending' && !m.outgoing).length;
}
