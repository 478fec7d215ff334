// The rooms of the comparison caption relays (ws-caption-relay.mjs, uws-caption-relay.mjs), apart
// from their sockets: a socket here is anything with send(text).

import { randomBytes } from 'node:crypto';

export const rooms = new Map();

export function roomInfo(room) {
  let count = 0;
  for (const a of room.attendees.values()) if (a.sockets.size && a.lang) count++;
  return { slug: room.slug, title: room.title, presenterLang: room.presenterLang, languages: room.languages,
           live: !!room.presenter, attendeeCount: count };
}

// A "POST /api/rooms" body made a room: the answer to send back.
export function createRoom(b) {
  const slug = String(b.slug || '').trim().toLowerCase();
  const presenterLang = b.presenterLang || 'en';
  const languages = [presenterLang, ...(b.languages || []).filter((l) => l !== presenterLang)];
  const room = { slug, title: b.title || slug, presenterLang, languages, token: randomBytes(16).toString('hex'),
                 presenter: null, attendees: new Map(), segments: [] };
  rooms.set(slug, room);
  return { room: roomInfo(room), presenterToken: room.token };
}

export function segmentView(room, s, lang) {
  const own = s.lang || room.presenterLang;
  let text;
  if (lang === own) text = s.source;
  else if (s.texts && typeof s.texts[lang] === 'string') text = s.texts[lang];
  else if (s.final) text = s.source;
  else return null;
  return { id: s.id, final: s.final, text, source: s.source, t: s.t };
}

// The frame of a segment in one language, or null when that language has nothing to show yet.
export function segmentFrame(room, s, lang) {
  const view = segmentView(room, s, lang);
  return view ? JSON.stringify({ type: 'segment', segment: view }) : null;
}

export function welcome(room, attendee) {
  const lang = attendee.lang || room.presenterLang;
  const segments = [];
  for (const s of room.segments) { const v = segmentView(room, s, lang); if (v) segments.push(v); }
  return JSON.stringify({ type: 'welcome', room: roomInfo(room), you: attendee.lang ? { uid: attendee.uid, lang } : null,
                          segments: segments.slice(-80) });
}

export function stats(room) {
  if (!room.presenter) return;
  const byLang = {};
  let attendees = 0;
  for (const a of room.attendees.values()) {
    if (!a.sockets.size || !a.lang) continue;
    attendees++;
    byLang[a.lang] = (byLang[a.lang] || 0) + 1;
  }
  room.presenter.send(JSON.stringify({ type: 'stats', attendees, byLang }));
}

// The language a "profile.update" gives an attendee: one of the room's, else the presenter's.
export function profileLang(room, m) {
  const lang = (m.profile && typeof m.profile.lang === 'string') ? m.profile.lang : '';
  return room.languages.includes(lang) ? lang : room.presenterLang;
}

// A presenter "segment" kept (replacing the one with its id when that was the last); returns it.
export function keepSegment(room, m) {
  const s = { id: Math.trunc(Number(m.id)) || 0, final: !!m.final, source: String(m.source || '').slice(0, 4000),
              texts: m.texts || {}, t: Date.now(), lang: '' };
  const kept = room.segments;
  if (kept.length && kept[kept.length - 1].id === s.id) kept[kept.length - 1] = s; else kept.push(s);
  if (kept.length > 300) kept.splice(0, kept.length - 300);
  return s;
}

// Sends a segment to every attendee's sockets one by one, one frame per language present among
// them, built once per language.
export function sendToEach(room, s) {
  const frames = new Map();
  for (const a of room.attendees.values()) {
    if (!a.sockets.size) continue;
    const lang = a.lang || room.presenterLang;
    let frame = frames.get(lang);
    if (frame === undefined) {
      frame = segmentFrame(room, s, lang);
      frames.set(lang, frame);
    }
    if (frame) for (const sock of a.sockets) sock.send(frame);
  }
}

// Why an attendee's upgrade is refused (400: no usable uid and secret; 403: the uid is another
// phone's), or 0 when it may join.
export function attendeeRefusal(room, uid, secret) {
  if (uid.length < 8 || secret.length < 16) return 400;
  const known = room.attendees.get(uid);
  return known && known.secret !== secret ? 403 : 0;
}

// The attendee of a uid, made on its first join.
export function joinAttendee(room, uid, secret) {
  let attendee = room.attendees.get(uid);
  if (!attendee) {
    attendee = { uid, secret, lang: null, sockets: new Set() };
    room.attendees.set(uid, attendee);
  }
  return attendee;
}
