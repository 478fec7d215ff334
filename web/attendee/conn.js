// The room channel: one WebSocket to the relay that reopens by itself with the same identity
// (uid and secret kept per room in this browser) after a drop.

// The close code with which the relay ends a room for good (the talk is over).
export const ENDED_CODE = 4010;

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
    this.handlers = handlers; // { message(m), state('connecting'|'open'|'reconnecting'), ended() }
    this.delay = 500;
    this.ws = null;
    this.open();
    this.pinger = setInterval(() => this.send({ type: 'ping' }), 25000);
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
    let opened = false;
    ws.onopen = () => { opened = true; this.delay = 500; this.handlers.state('open'); };
    ws.onmessage = (e) => {
      if (typeof e.data !== 'string') return;
      let m;
      try { m = JSON.parse(e.data); } catch { return; }
      if (m && typeof m.type === 'string') this.handlers.message(m);
    };
    ws.onclose = (e) => {
      if (this.ws !== ws) return;
      this.ws = null;
      // The relay says the room has ended: nothing to reconnect to.
      if (e.code === ENDED_CODE) {
        this.stop();
        if (this.handlers.ended) this.handlers.ended();
        return;
      }
      this.handlers.state('reconnecting', opened);
      this.timer = setTimeout(() => this.open(), this.delay);
      this.delay = Math.min(this.delay * 2, 8000);
    };
  }

  retryNow() {
    if (this.ws || this.timer === undefined) return;
    clearTimeout(this.timer);
    this.delay = 500;
    this.open();
  }

  // Gives up for good: the room is gone.
  stop() {
    clearInterval(this.pinger);
    clearTimeout(this.timer);
    this.timer = undefined;
    const ws = this.ws;
    this.ws = null;
    if (ws) ws.close();
  }

  // Drops the socket as a lost network would; the channel then reconnects.
  drop() { if (this.ws) this.ws.close(); }

  send(message) {
    if (!this.ws || this.ws.readyState !== WebSocket.OPEN) return false;
    this.ws.send(JSON.stringify(message));
    return true;
  }
}
