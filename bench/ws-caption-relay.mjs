// A minimal caption relay on the npm "ws" package, for comparison with the relay's room engine:
// "POST /api/rooms" makes a room with a presenter token, "/ws" takes the presenter (with the
// token) and attendees (uid and secret), "profile.update" sets an attendee's language, and each
// presenter "segment" goes to every attendee as one frame per language, built once per language.
// Prints "PORT <n>" once listening and runs until its standard input ends.
import { createServer } from 'node:http';
import { randomBytes } from 'node:crypto';
import { createRequire } from 'node:module';

const require = createRequire(new URL('../tests/package.json', import.meta.url));
const { WebSocketServer } = require('ws');

const rooms = new Map();

function roomInfo(room) {
  let count = 0;
  for (const a of room.attendees.values()) if (a.sockets.size && a.lang) count++;
  return { slug: room.slug, title: room.title, presenterLang: room.presenterLang, languages: room.languages,
           live: !!room.presenter, attendeeCount: count };
}

function segmentView(room, s, lang) {
  const own = s.lang || room.presenterLang;
  let text;
  if (lang === own) text = s.source;
  else if (s.texts && typeof s.texts[lang] === 'string') text = s.texts[lang];
  else if (s.final) text = s.source;
  else return null;
  return { id: s.id, final: s.final, text, source: s.source, t: s.t };
}

function welcome(room, attendee) {
  const lang = attendee.lang || room.presenterLang;
  const segments = [];
  for (const s of room.segments) { const v = segmentView(room, s, lang); if (v) segments.push(v); }
  return JSON.stringify({ type: 'welcome', room: roomInfo(room), you: attendee.lang ? { uid: attendee.uid, lang } : null,
                          segments: segments.slice(-80) });
}

const http = createServer((req, res) => {
  const json = (status, value) => {
    res.writeHead(status, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(value));
  };
  if (req.method !== 'POST' || req.url !== '/api/rooms') return json(404, { error: 'not found' });
  let body = '';
  req.on('data', (c) => { body += c; });
  req.on('end', () => {
    let b;
    try { b = JSON.parse(body); } catch { return json(400, { error: 'bad json' }); }
    const slug = String(b.slug || '').trim().toLowerCase();
    const presenterLang = b.presenterLang || 'en';
    const languages = [presenterLang, ...(b.languages || []).filter((l) => l !== presenterLang)];
    const room = { slug, title: b.title || slug, presenterLang, languages, token: randomBytes(16).toString('hex'),
                   presenter: null, attendees: new Map(), segments: [] };
    rooms.set(slug, room);
    json(200, { room: roomInfo(room), presenterToken: room.token });
  });
});

const wss = new WebSocketServer({ noServer: true, perMessageDeflate: false, clientTracking: false });
http.on('upgrade', (req, socket, head) => {
  const url = new URL(req.url, 'http://relay');
  const room = rooms.get((url.searchParams.get('room') || '').toLowerCase());
  const refuse = (status) => { socket.end(`HTTP/1.1 ${status} No\r\nContent-Length: 0\r\n\r\n`); };
  if (url.pathname !== '/ws' || !room) return refuse(404);
  if (url.searchParams.get('role') === 'presenter') {
    if (url.searchParams.get('token') !== room.token) return refuse(403);
    return wss.handleUpgrade(req, socket, head, (ws) => onPresenter(room, ws));
  }
  const uid = url.searchParams.get('uid') || '';
  const secret = url.searchParams.get('secret') || '';
  if (uid.length < 8 || secret.length < 16) return refuse(400);
  let attendee = room.attendees.get(uid);
  if (attendee && attendee.secret !== secret) return refuse(403);
  wss.handleUpgrade(req, socket, head, (ws) => {
    if (!attendee) {
      attendee = { uid, secret, lang: null, sockets: new Set() };
      room.attendees.set(uid, attendee);
    }
    onAttendee(room, attendee, ws);
  });
});

function stats(room) {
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

function onAttendee(room, attendee, ws) {
  attendee.sockets.add(ws);
  ws.send(welcome(room, attendee));
  ws.on('message', (data, isBinary) => {
    if (isBinary) return;
    let m;
    try { m = JSON.parse(data); } catch { return; }
    if (!m || typeof m !== 'object') return;
    if (m.type === 'ping') ws.send('{"type":"pong"}');
    if (m.type === 'profile.update') {
      const lang = (m.profile && typeof m.profile.lang === 'string') ? m.profile.lang : '';
      attendee.lang = room.languages.includes(lang) ? lang : room.presenterLang;
      for (const s of attendee.sockets) s.send(welcome(room, attendee));
      stats(room);
    }
  });
  ws.on('close', () => { attendee.sockets.delete(ws); stats(room); });
}

function onPresenter(room, ws) {
  if (room.presenter) room.presenter.close(4000, 'replaced');
  room.presenter = ws;
  ws.send(JSON.stringify({ type: 'presenter.welcome', room: roomInfo(room) }));
  ws.on('message', (data, isBinary) => {
    if (isBinary) return;
    let m;
    try { m = JSON.parse(data); } catch { return; }
    if (!m || m.type !== 'segment') return;
    const s = { id: Math.trunc(Number(m.id)) || 0, final: !!m.final, source: String(m.source || '').slice(0, 4000),
                texts: m.texts || {}, t: Date.now(), lang: '' };
    const kept = room.segments;
    if (kept.length && kept[kept.length - 1].id === s.id) kept[kept.length - 1] = s; else kept.push(s);
    if (kept.length > 300) kept.splice(0, kept.length - 300);
    // One frame per language present among the attendees.
    const frames = new Map();
    for (const a of room.attendees.values()) {
      if (!a.sockets.size) continue;
      const lang = a.lang || room.presenterLang;
      let frame = frames.get(lang);
      if (frame === undefined) {
        const view = segmentView(room, s, lang);
        frame = view ? JSON.stringify({ type: 'segment', segment: view }) : null;
        frames.set(lang, frame);
      }
      if (frame) for (const sock of a.sockets) sock.send(frame);
    }
  });
  ws.on('close', () => { if (room.presenter === ws) room.presenter = null; });
}

http.listen(0, '127.0.0.1', () => console.log(`PORT ${http.address().port}`));
process.stdin.resume();
process.stdin.on('end', () => process.exit(0));
