// A minimal caption relay on the npm "ws" package, for comparison with the relay's room engine:
// "POST /api/rooms" makes a room with a presenter token, "/ws" takes the presenter (with the
// token) and attendees (uid and secret), "profile.update" sets an attendee's language, and each
// presenter "segment" goes to every attendee as one frame per language, built once per language.
// Prints "PORT <n>" once listening and runs until its standard input ends.
import { createServer } from 'node:http';
import { createRequire } from 'node:module';

import { attendeeRefusal, createRoom, joinAttendee, keepSegment, profileLang, roomInfo, rooms, sendToEach, stats,
         welcome } from './caption-room.mjs';

const require = createRequire(new URL('../tests/package.json', import.meta.url));
const { WebSocketServer } = require('ws');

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
    json(200, createRoom(b));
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
  const refusal = attendeeRefusal(room, uid, secret);
  if (refusal) return refuse(refusal);
  wss.handleUpgrade(req, socket, head, (ws) => onAttendee(room, joinAttendee(room, uid, secret), ws));
});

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
      attendee.lang = profileLang(room, m);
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
    sendToEach(room, keepSegment(room, m));
  });
  ws.on('close', () => { if (room.presenter === ws) room.presenter = null; });
}

http.listen(0, '127.0.0.1', () => console.log(`PORT ${http.address().port}`));
process.stdin.resume();
process.stdin.on('end', () => process.exit(0));
