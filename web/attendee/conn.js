// The room channel: one WebSocket to the relay that reopens by itself with the same identity
// (uid and secret kept per room in this browser) after a drop.

// The close code with which the relay ends a room for good (the talk is over).
export const ENDED_CODE = 4010;

// A socket can die without a close (the phone walked out of the Wi-Fi): the relay answers every
// ping, so a socket that brings nothing within ANSWER_WAIT_MS of one (or of the last thing it
// brought while the answer is awaited) is taken as lost. Pings go
// every PING_EVERY_MS and right after each action, so a dead link is noticed at most
// PING_EVERY_MS + ANSWER_WAIT_MS (33 s) after it went, and an action's loss within ANSWER_WAIT_MS
// (8 s); the relay itself drops a socket only after 120 to 125 silent seconds, which these pings
// never let happen on a live link. An attempt that has not opened within CONNECT_WAIT_MS is given
// up and made again, so the page is back soon after the network is.
export const PING_EVERY_MS = 25000;
export const ANSWER_WAIT_MS = 8000;
export const CONNECT_WAIT_MS = 10000;

// A browser tells a page nothing of a message until all of it is in, so on a slow link a large
// one (a busy room's welcome) is silence for as long as it takes. The relay announces every
// message to a phone of more than 16 KiB just before it ({"type":"incoming","bytes":n}); until
// that message is in, the answer bound is lengthened by the time n bytes take at
// SLOW_LINK_BYTES_PER_S, at most INCOMING_WAIT_MAX_MS: a live link of that speed keeps its socket,
// and a link that dies under such a message is still let go within ANSWER_WAIT_MS plus that time
// (49 s under a 159 KiB welcome, 98 s at most), short of the 120 s after which the relay gives
// up a socket it hears nothing from.
export const SLOW_LINK_BYTES_PER_S = 4000;
export const INCOMING_WAIT_MAX_MS = 90000;

function randomId(length) {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
  const bytes = crypto.getRandomValues(new Uint8Array(length));
  return Array.from(bytes, (b) => alphabet[b & 63]).join('');
}

export function identity(slug) {
  const key = `qv.id.${slug}`;
  try {
    const saved = JSON.parse(localStorage.getItem(key) || 'null');
    if (saved && /^[A-Za-z0-9_-]{8,64}$/.test(saved.uid) && typeof saved.secret === 'string' && saved.secret.length >= 16) return saved;
  } catch { /* a damaged entry is replaced */ }
  const fresh = { uid: randomId(16), secret: randomId(32) };
  try { localStorage.setItem(key, JSON.stringify(fresh)); } catch { /* private mode: this page only */ }
  return fresh;
}

export class Channel {
  constructor(slug, id, handlers) {
    this.slug = slug;
    this.id = id;
    // { message(m), state('open'|'reconnecting', wasOpen), ended(), unsent(messages) }
    this.handlers = handlers;
    this.delay = 500;
    this.ws = null;
    this.open();
    this.pinger = setInterval(() => this.probe(), PING_EVERY_MS);
    window.addEventListener('online', () => this.retryNow());
    document.addEventListener('visibilitychange', () => { if (!document.hidden) this.retryNow(); });
  }

  url() {
    const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
    const q = new URLSearchParams({ room: this.slug, uid: this.id.uid, secret: this.id.secret, v: '2' });
    return `${scheme}//${location.host}/ws?${q}`;
  }

  open() {
    clearTimeout(this.timer);
    this.timer = undefined;
    const ws = new WebSocket(this.url());
    this.ws = ws;
    this.opened = false;
    this.unconfirmed = [];
    this.covered = 0;
    this.incomingUntil = 0;
    this.connectTimer = setTimeout(() => this.lost(ws), CONNECT_WAIT_MS);
    ws.onopen = () => {
      clearTimeout(this.connectTimer);
      this.opened = true;
      this.handlers.state('open');
    };
    ws.onmessage = (e) => {
      // The relay is heard: the next drop starts its back-off afresh (a socket that opens and
      // then says nothing keeps backing off).
      this.delay = 500;
      if (typeof e.data !== 'string') return;
      let m;
      try { m = JSON.parse(e.data); } catch { return; }
      // The message a notice announces is the next one: it is in once anything else comes.
      const notice = !!m && m.type === 'incoming';
      this.incomingUntil = notice
        ? performance.now() + Math.min(Math.max(0, Number(m.bytes) || 0) * 1000 / SLOW_LINK_BYTES_PER_S, INCOMING_WAIT_MAX_MS)
        : 0;
      if (m && m.type === 'pong') this.answered();
      // A link that brings something is alive, however slow: the pong may be queued behind it.
      else if (this.answerTimer !== undefined) this.awaitAnswer(ws);
      if (m && typeof m.type === 'string' && !notice) this.handlers.message(m);
    };
    ws.onclose = (e) => {
      if (this.ws !== ws) return;
      // The relay says the room has ended: nothing to reconnect to.
      if (e.code === ENDED_CODE) {
        this.ws = null;
        this.stop();
        if (this.handlers.ended) this.handlers.ended();
        return;
      }
      this.lost(ws);
    };
  }

  // Asks the relay for an answer unless one is awaited already. The relay reads a socket in
  // order, so the answer also says that every action sent before the ping reached it.
  probe() {
    const ws = this.ws;
    if (!ws || ws.readyState !== WebSocket.OPEN || this.answerTimer !== undefined) return;
    ws.send(JSON.stringify({ type: 'ping' }));
    this.covered = this.unconfirmed.length;
    this.awaitAnswer(ws);
  }

  // (Re)arms the answer bound: ANSWER_WAIT_MS from now, or from the end of the time an announced
  // message may take.
  awaitAnswer(ws) {
    clearTimeout(this.answerTimer);
    const coming = Math.max(0, this.incomingUntil - performance.now());
    this.answerTimer = setTimeout(() => this.lost(ws), coming + ANSWER_WAIT_MS);
  }

  answered() {
    clearTimeout(this.answerTimer);
    this.answerTimer = undefined;
    this.unconfirmed.splice(0, this.covered);
    this.covered = 0;
    // Actions sent while that ping was out are asked about in turn.
    if (this.unconfirmed.length) this.probe();
  }

  // The socket closed, or stayed silent past its bound: it is let go without waiting for a close
  // that may never come, what it may not have delivered is handed back, and a new one is made.
  lost(ws) {
    if (this.ws !== ws) return;
    this.ws = null;
    clearTimeout(this.connectTimer);
    clearTimeout(this.answerTimer);
    this.answerTimer = undefined;
    ws.onopen = ws.onmessage = ws.onclose = null;
    if (ws.readyState === WebSocket.CONNECTING || ws.readyState === WebSocket.OPEN) ws.close();
    const unsent = this.unconfirmed;
    this.unconfirmed = [];
    this.covered = 0;
    this.handlers.state('reconnecting', this.opened);
    if (unsent.length && this.handlers.unsent) this.handlers.unsent(unsent);
    // Spread, so that the phones of a room do not all come back at the same moment.
    this.timer = setTimeout(() => this.open(), this.delay * (0.75 + Math.random() / 2));
    this.delay = Math.min(this.delay * 2, 8000);
  }

  // The network is back or the page is shown again: a waiting attempt is made now, one that hangs
  // is made again, and an open socket is asked whether it still stands.
  retryNow() {
    if (this.ws && this.ws.readyState === WebSocket.CONNECTING) {
      this.delay = 500;
      this.lost(this.ws);
    }
    if (this.ws) { this.probe(); return; }
    if (this.timer === undefined) return;
    clearTimeout(this.timer);
    this.delay = 500;
    this.open();
  }

  // Gives up for good: the room is gone.
  stop() {
    clearInterval(this.pinger);
    clearTimeout(this.timer);
    clearTimeout(this.connectTimer);
    clearTimeout(this.answerTimer);
    this.timer = undefined;
    const ws = this.ws;
    this.ws = null;
    if (ws) ws.close();
  }

  // Drops the socket as a lost network would; the channel then reconnects.
  drop() { if (this.ws) this.ws.close(); }

  // False when there is no open socket. An action (what the attendee pressed) is kept until the
  // relay is next heard and is handed back through unsent() if the socket turns out dead.
  send(message, action = false) {
    if (!this.ws || this.ws.readyState !== WebSocket.OPEN) return false;
    this.ws.send(JSON.stringify(message));
    if (action) {
      this.unconfirmed.push(message);
      this.probe();
    }
    return true;
  }
}
