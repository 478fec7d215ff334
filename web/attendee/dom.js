// Small DOM helpers: elements are built with text nodes only, never from HTML strings, so
// nothing an attendee or the relay sends can become markup.

export function h(tag, attrs, ...children) {
  const el = document.createElement(tag);
  if (attrs) {
    for (const [key, value] of Object.entries(attrs)) {
      if (value === undefined || value === null || value === false) continue;
      if (key.startsWith('on')) el.addEventListener(key.slice(2), value);
      else if (key === 'class') el.className = value;
      else if (key === 'text') el.textContent = value;
      else if (key in el && typeof value !== 'string') el[key] = value;
      else el.setAttribute(key, value === true ? '' : String(value));
    }
  }
  append(el, children);
  return el;
}

function append(el, children) {
  for (const child of children) {
    if (child === undefined || child === null || child === false) continue;
    if (Array.isArray(child)) append(el, child);
    else el.append(child instanceof Node ? child : String(child));
  }
}

export const $ = (sel, root = document) => root.querySelector(sel);

// Replaces the children of a container. What is being typed into a field with an id, and
// keyboard focus (by id or data-key), survive when the same element is drawn again.
export function fill(container, ...children) {
  const active = document.activeElement;
  const inside = active && container.contains(active);
  const key = inside ? active.dataset.key : undefined;
  const focusId = inside ? active.id : undefined;
  const typed = new Map();
  for (const f of container.querySelectorAll('textarea[id], input[type=text][id], input[type=email][id]')) if (f.value) typed.set(f.id, f.value);
  container.replaceChildren();
  append(container, children);
  for (const [id, value] of typed) {
    const f = container.querySelector(`#${CSS.escape(id)}`);
    if (f && !f.value) f.value = value;
  }
  const again = (focusId && container.querySelector(`#${CSS.escape(focusId)}`))
    || (key && container.querySelector(`[data-key="${CSS.escape(key)}"]`));
  if (again) again.focus({ preventScroll: true });
}

export const AVATARS = { blob: '🫧', fox: '🦊', owl: '🦉', cat: '🐱', panda: '🐼', frog: '🐸', octopus: '🐙', bee: '🐝', presenter: '🎤', anon: '👤' };

// The round badge of a person: avatar emoji on the person's colour.
export function avatar(person, size = '') {
  const p = person || {};
  return h('span', { class: `avatar ${size}`, style: `background:${safeColor(p.color)}`, 'aria-hidden': 'true' },
    AVATARS[p.avatar] || AVATARS.blob);
}

function safeColor(c) { return /^#[0-9a-fA-F]{6}$/.test(c || '') ? c : '#8a9bb8'; }

export function timeText(ms) {
  try { return new Date(ms).toLocaleTimeString('en', { hour: '2-digit', minute: '2-digit' }); } catch { return ''; }
}

const names = typeof Intl !== 'undefined' && Intl.DisplayNames ? new Intl.DisplayNames(['en'], { type: 'language' }) : null;
export function languageName(code) {
  try { return (names && names.of(code)) || code; } catch { return code; }
}
