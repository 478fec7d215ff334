// The caption relay of ws-caption-relay.mjs on uWebSockets (the "uwebsockets" npm package,
// installed by the bench scripts into bench/node_modules), for comparison. UWS_MODE=send writes
// each language's frame to its attendees' sockets one by one; UWS_MODE=pubsub (the default)
// publishes it to the language's topic, to which each socket subscribes by its profile.
// Prints "PORT <n>" once listening and runs until its standard input ends.
import { createRequire } from 'node:module';

import { attendeeRefusal, createRoom, joinAttendee, keepSegment, profileLang, roomInfo, rooms, segmentFrame,
         sendToEach, stats, welcome } from './caption-room.mjs';

const require = createRequire(new URL('./package.json', import.meta.url));
const uWS = require('uwebsockets');

const pubsub = (process.env.UWS_MODE || 'pubsub') === 'pubsub';
const dec = new TextDecoder();

const topic = (room, lang) => `${room.slug}/${lang}`;

function onSegment(room, m) {
  const s = keepSegment(room, m);
  if (!pubsub) return sendToEach(room, s);
  for (const lang of room.languages) {
    const frame = segmentFrame(room, s, lang);
    if (frame) app.publish(topic(room, lang), frame, false);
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
    json('200 OK', createRoom(b));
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
      const refusal = attendeeRefusal(room, uid, secret);
      if (refusal) return refuse(refusal === 400 ? '400 Bad Request' : '403 Forbidden');
      data = { room, attendee: joinAttendee(room, uid, secret) };
    }
    res.upgrade(data, key, protocol, extensions, context);
  },
  open: (ws) => {
    const { room, attendee, presenter } = ws.getUserData();
    if (presenter) {
      if (room.presenter) room.presenter.end(4000, 'replaced');
      room.presenter = ws;
      ws.send(JSON.stringify({ type: 'presenter.welcome', room: roomInfo(room) }));
      return;
    }
    attendee.sockets.add(ws);
    if (pubsub) ws.subscribe(topic(room, attendee.lang || room.presenterLang));
    ws.send(welcome(room, attendee));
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
    if (m.type === 'ping') ws.send('{"type":"pong"}');
    if (m.type === 'profile.update') {
      const before = attendee.lang || room.presenterLang;
      attendee.lang = profileLang(room, m);
      if (pubsub && before !== attendee.lang)
        for (const s of attendee.sockets) { s.unsubscribe(topic(room, before)); s.subscribe(topic(room, attendee.lang)); }
      for (const s of attendee.sockets) s.send(welcome(room, attendee));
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
