// The caption relay of ws-caption-relay.mjs on uWebSockets (the "uwebsockets" npm package,
// installed by the bench scripts into bench/node_modules), for comparison. UWS_MODE=send writes
// each language's frame to its attendees' sockets one by one; UWS_MODE=pubsub (the default)
// publishes it to the language's topic, to which each socket subscribes by its profile.
// Prints "PORT <n>" once listening and runs until its standard input ends.
import { randomBytes } from 'node:crypto';
import { createRequire } from 'node:module';

const require = createRequire(new URL('./package.json', import.meta.url));
const uWS = require('uwebsockets');

const pubsub = (process.env.UWS_MODE || 'pubsub') === 'pubsub';
const rooms = new Map();
const dec = new TextDecoder();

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

function stats(room) {
  if (!room.presenter) return;
  const byLang = {};
  let attendees = 0;
  for (const a of room.attendees.values()) {
    if (!a.sockets.size || !a.lang) continue;
    attendees++;
    byLang[a.lang] = (byLang[a.lang] || 0) + 1;
  }
  room.presenter.send(JSON.stringify({ type: 'stats', attendees, byLang }), false);
}

const topic = (room, lang) => `${room.slug}/${lang}`;

function onSegment(room, m) {
  const s = { id: Math.trunc(Number(m.id)) || 0, final: !!m.final, source: String(m.source || '').slice(0, 4000),
              texts: m.texts || {}, t: Date.now(), lang: '' };
  const kept = room.segments;
  if (kept.length && kept[kept.length - 1].id === s.id) kept[kept.length - 1] = s; else kept.push(s);
  if (kept.length > 300) kept.splice(0, kept.length - 300);
  if (pubsub) {
    for (const lang of room.languages) {
      const view = segmentView(room, s, lang);
      if (view) app.publish(topic(room, lang), JSON.stringify({ type: 'segment', segment: view }), false);
    }
    return;
  }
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
    if (frame) for (const sock of a.sockets) sock.send(frame, false);
  }
}

const app = uWS.App();
app.post('/api/rooms', (res) => {
  let body = '';
  let aborted = false;
  res.onAborted(() => { aborted = true; });
  res.onData((chunk, isLast) => {
    body += dec.decode(new Uint8Array(chunk.slice(0)));
    if (!isLast || aborted) return;
    const json = (status, value) => res.cork(() => {
      res.writeStatus(status).writeHeader('Content-Type', 'application/json').end(JSON.stringify(value));
    });
    let b;
    try { b = JSON.parse(body); } catch { return json('400 Bad Request', { error: 'bad json' }); }
    const slug = String(b.slug || '').trim().toLowerCase();
    const presenterLang = b.presenterLang || 'en';
    const languages = [presenterLang, ...(b.languages || []).filter((l) => l !== presenterLang)];
    const room = { slug, title: b.title || slug, presenterLang, languages, token: randomBytes(16).toString('hex'),
                   presenter: null, attendees: new Map(), segments: [] };
    rooms.set(slug, room);
    json('200 OK', { room: roomInfo(room), presenterToken: room.token });
  });
});
app.any('/*', (res) => { res.writeStatus('404 Not Found').end('{"error":"not found"}'); });
app.ws('/ws', {
  compression: uWS.DISABLED,
  maxPayloadLength: 1 << 20,
  maxBackpressure: 64 << 20,
  idleTimeout: 120,
  upgrade: (res, req, context) => {
    const q = new URLSearchParams(req.getQuery() || '');
    const key = req.getHeader('sec-websocket-key');
    const protocol = req.getHeader('sec-websocket-protocol');
    const extensions = req.getHeader('sec-websocket-extensions');
    const room = rooms.get((q.get('room') || '').toLowerCase());
    const refuse = (status) => res.writeStatus(status).end();
    if (!room) return refuse('404 Not Found');
    let data;
    if (q.get('role') === 'presenter') {
      if (q.get('token') !== room.token) return refuse('403 Forbidden');
      data = { room, presenter: true };
    } else {
      const uid = q.get('uid') || '';
      const secret = q.get('secret') || '';
      if (uid.length < 8 || secret.length < 16) return refuse('400 Bad Request');
      let attendee = room.attendees.get(uid);
      if (attendee && attendee.secret !== secret) return refuse('403 Forbidden');
      if (!attendee) {
        attendee = { uid, secret, lang: null, sockets: new Set() };
        room.attendees.set(uid, attendee);
      }
      data = { room, attendee };
    }
    res.upgrade(data, key, protocol, extensions, context);
  },
  open: (ws) => {
    const { room, attendee, presenter } = ws.getUserData();
    if (presenter) {
      if (room.presenter) room.presenter.end(4000, 'replaced');
      room.presenter = ws;
      ws.send(JSON.stringify({ type: 'presenter.welcome', room: roomInfo(room) }), false);
      return;
    }
    attendee.sockets.add(ws);
    if (pubsub) ws.subscribe(topic(room, attendee.lang || room.presenterLang));
    ws.send(welcome(room, attendee), false);
  },
  message: (ws, data, isBinary) => {
    if (isBinary) return;
    const { room, attendee, presenter } = ws.getUserData();
    let m;
    try { m = JSON.parse(dec.decode(data)); } catch { return; }
    if (!m || typeof m !== 'object') return;
    if (presenter) {
      if (m.type === 'segment') onSegment(room, m);
      return;
    }
    if (m.type === 'ping') ws.send('{"type":"pong"}', false);
    if (m.type === 'profile.update') {
      const lang = (m.profile && typeof m.profile.lang === 'string') ? m.profile.lang : '';
      const before = attendee.lang || room.presenterLang;
      attendee.lang = room.languages.includes(lang) ? lang : room.presenterLang;
      if (pubsub && before !== attendee.lang)
        for (const s of attendee.sockets) { s.unsubscribe(topic(room, before)); s.subscribe(topic(room, attendee.lang)); }
      for (const s of attendee.sockets) s.send(welcome(room, attendee), false);
      stats(room);
    }
  },
  close: (ws) => {
    const { room, attendee, presenter } = ws.getUserData();
    if (presenter) { if (room.presenter === ws) room.presenter = null; return; }
    attendee.sockets.delete(ws);
    stats(room);
  },
});
app.listen('127.0.0.1', 0, (token) => {
  if (!token) process.exit(1);
  console.log(`PORT ${uWS.us_socket_local_port(token)}`);
});
process.stdin.resume();
process.stdin.on('end', () => process.exit(0));
