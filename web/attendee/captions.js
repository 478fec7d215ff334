// Live captions in the attendee's language: final lines above, the line being spoken below,
// updated in place.
import { h, fill, languageName } from './dom.js';
import { draw as drawRecap } from './recap.js';

// A room language the presenter's computer does not translate: phones that pick it are told
// they read the presenter's own words, never shown them as a translation. Empty otherwise.
export function untranslatedNote(room, lang) {
  if (!room || !lang || lang === room.presenterLang) return '';
  if (!Array.isArray(room.untranslated) || !room.untranslated.includes(lang)) return '';
  return `${languageName(lang)} captions are not available here: you read them in ${languageName(room.presenterLang)}`;
}

let list, live, empty, jump, shownPanel, note;
// The view follows the live line until the reader scrolls up; "Jump to live" brings it back.
// Both hold only while the captions are on screen: the page scrolls as one, so the join form,
// the profile editor and the other tabs keep their own place.
let following = true;
let readerY = 0; // where a reader who scrolled up was

const atBottom = () => window.innerHeight + window.scrollY >= document.body.scrollHeight - 80;
const onScreen = () => shownPanel && !shownPanel.hidden;
function toLive() { window.scrollTo(0, document.body.scrollHeight); }

// The captions come back on screen: at the live line, or where the reader left them.
function reopen() {
  if (following) toLive();
  else window.scrollTo(0, readerY);
  jump.hidden = following || !list.children.length;
}

export function mount(ctx, panel) {
  const size = (d) => {
    const next = Math.min(2.6, Math.max(0.9, Math.round((ctx.textSize.get() + d) * 100) / 100));
    ctx.textSize.set(next);
  };
  list = h('div', { class: 'captions', role: 'log', 'aria-live': 'polite', 'aria-label': 'Captions' });
  live = h('p', { class: 'captions volatile', 'aria-hidden': 'true' });
  empty = h('p', { class: 'captions-empty' }, 'Captions appear here when the presenter speaks.');
  note = h('p', { class: 'hint', id: 'captions-untranslated', role: 'status', hidden: true });
  jump = h('button', { class: 'btn primary small jump-live', type: 'button', hidden: true,
    onclick: () => { following = true; jump.hidden = true; toLive(); } }, 'Jump to live ↓');
  shownPanel = panel;
  // Only the reader's own scrolling of this tab decides; other tabs change the page height.
  window.addEventListener('scroll', () => {
    if (!onScreen()) return;
    following = atBottom();
    if (!following) readerY = window.scrollY;
    jump.hidden = following || !list.children.length;
  }, { passive: true });
  // Whoever shows the panel again (a tab, the end of the profile editor, joining), it reopens
  // before the next frame is drawn.
  let wasShown = !panel.hidden;
  new MutationObserver(() => {
    const now = !panel.hidden;
    if (now && !wasShown) reopen();
    wasShown = now;
  }).observe(panel, { attributes: true, attributeFilter: ['hidden'] });
  panel.append(
    h('div', { class: 'row size-row' },
      h('h2', { style: 'flex:1;margin:0' }, 'Live captions'),
      h('button', { class: 'btn small', type: 'button', 'aria-label': 'Smaller text', onclick: () => size(-0.15) }, 'A−'),
      h('button', { class: 'btn small', type: 'button', 'aria-label': 'Larger text', onclick: () => size(0.15) }, 'A+')),
    note, empty, list, live, jump);
}

export const handlers = {
  segment(m, ctx) {
    const seg = m.segment;
    if (!seg || typeof seg !== 'object') return;
    const segs = ctx.state.segments;
    // A kept segment is updated where it stands (a late translation comes after the next segment
    // began); a partial never takes a final's place, and an update of a line this phone does not
    // hold (said before it joined, or long gone from its list) is dropped: appended, an old
    // sentence would read as a live one.
    let at = segs.length - 1;
    while (at >= 0 && segs[at].id !== seg.id) at--;
    if (at >= 0 && segs[at].final && !seg.final) return;
    if (at < 0 && seg.update) return;
    if (at >= 0) segs[at] = seg;
    else segs.push(seg);
    if (segs.length > 300) segs.splice(0, segs.length - 300);
    ctx.render('captions');
  },
};

// The language a line is written in: a line that came without a translation into the reader's
// language is the speaker's own words, in the language they were said in.
function lineLang(seg, room, lang) {
  const said = seg.lang || (room && room.presenterLang) || lang;
  return seg.text === seg.source ? said : lang;
}

function line(seg, lang) {
  return h('p', { 'data-id': seg.id, lang }, seg.speaker ? h('span', { class: 'speaker' }, seg.speaker) : null, String(seg.text ?? ''));
}

export function render(ctx) {
  if (!list) return;
  drawRecap(ctx);
  const room = ctx.state.room;
  const chosen = ctx.state.you ? ctx.state.you.lang : room && room.presenterLang;
  const untranslated = untranslatedNote(room, chosen);
  fill(note, untranslated);
  note.hidden = !untranslated;
  // Each line says its own language to screen readers: the reader's, or the speaker's where it
  // came untranslated (the whole list, for a language this talk does not translate).
  const lang = untranslated ? room.presenterLang : chosen;
  if (lang) list.lang = lang;
  const segs = ctx.state.segments;
  const finals = segs.filter((s) => s.final);
  const current = segs.length && !segs[segs.length - 1].final ? segs[segs.length - 1] : null;
  // Only lines that changed are redrawn, so a screen reader hears each final line once, and a line
  // whose translation came late once more, in its place.
  const shown = list.children;
  let same = 0;
  const langOf = (seg) => lineLang(seg, room, lang);
  while (same < shown.length && same < finals.length && shown[same].dataset.id === String(finals[same].id)) {
    const seg = finals[same];
    if (shown[same].lastChild.textContent !== String(seg.text ?? '') || shown[same].lang !== langOf(seg)) shown[same].replaceWith(line(seg, langOf(seg)));
    same++;
  }
  while (shown.length > same) list.lastChild.remove();
  for (const seg of finals.slice(same)) list.append(line(seg, langOf(seg)));
  fill(live, current ? String(current.text ?? '') : '');
  live.lang = current ? langOf(current) : lang || '';
  live.hidden = !current;
  empty.hidden = segs.length > 0;
  if (!onScreen()) return;
  if (following) toLive();
  jump.hidden = following || !finals.length;
}
