// RFC 6455 conformance of the relay's WebSocket layer, case by case against its echo server,
// numbered after the sections of the public Autobahn test suite (1 framing, 2 pings and pongs,
// 3 reserved bits, 4 opcodes, 5 fragmentation, 6 UTF-8, 7 closing, 9 limits, 10 fragments of a
// long message). Raw frames over a TCP socket, so that every byte sent is the test's own.
// Each case ends "OK", or "OK (relay: ...)" where the relay deliberately answers otherwise.
import net from 'node:net';
import crypto from 'node:crypto';
import { startRelay } from './relay-peer.mjs';

const relay = await startRelay(process.argv[2]);

function frame(opcode, payload = Buffer.alloc(0), { fin = true, rsv = 0, mask = true } = {}) {
  const body = Buffer.from(payload);
  const len = body.length;
  const head = [((fin ? 0x80 : 0) | (rsv << 4) | opcode)];
  const maskBit = mask ? 0x80 : 0;
  if (len < 126) head.push(maskBit | len);
  else if (len < 65536) head.push(maskBit | 126, len >> 8, len & 255);
  else {
    head.push(maskBit | 127, 0, 0, 0, 0);
    head.push((len >>> 24) & 255, (len >>> 16) & 255, (len >>> 8) & 255, len & 255);
  }
  if (!mask) return Buffer.concat([Buffer.from(head), body]);
  const key = crypto.randomBytes(4);
  const masked = Buffer.alloc(len);
  for (let i = 0; i < len; i++) masked[i] = body[i] ^ key[i & 3];
  return Buffer.concat([Buffer.from(head), key, masked]);
}
const closeFrame = (code, reason = Buffer.alloc(0)) => {
  const p = Buffer.alloc(2);
  p.writeUInt16BE(code);
  return frame(8, Buffer.concat([p, Buffer.from(reason)]));
};

// One client: the handshake, then frames as they come; "end" once the relay closed TCP.
function connect() {
  return new Promise((resolve, reject) => {
    const sock = net.connect(relay.port, '127.0.0.1');
    let buf = Buffer.alloc(0);
    let open = false;
    const frames = [];
    const waiters = [];
    let ended = false;
    const push = (f) => { const w = waiters.shift(); if (w) w(f); else frames.push(f); };
    const parse = () => {
      for (;;) {
        if (buf.length < 2) return;
        let len = buf[1] & 127, at = 2;
        if (len === 126) { if (buf.length < 4) return; len = buf.readUInt16BE(2); at = 4; }
        else if (len === 127) { if (buf.length < 10) return; len = Number(buf.readBigUInt64BE(2)); at = 10; }
        if (buf.length < at + len) return;
        push({ fin: !!(buf[0] & 0x80), opcode: buf[0] & 15, masked: !!(buf[1] & 0x80), payload: buf.subarray(at, at + len) });
        buf = buf.subarray(at + len);
      }
    };
    sock.on('data', (d) => {
      buf = Buffer.concat([buf, d]);
      if (!open) {
        const end = buf.indexOf('\r\n\r\n');
        if (end < 0) return;
        const head = buf.subarray(0, end).toString();
        if (!head.startsWith('HTTP/1.1 101')) return reject(new Error(head));
        open = true;
        buf = buf.subarray(end + 4);
      }
      parse();
    });
    const finish = () => { if (ended) return; ended = true; while (waiters.length) waiters.shift()({ end: true }); };
    sock.on('end', finish);
    sock.on('close', finish);
    sock.on('error', () => {});
    const key = crypto.randomBytes(16).toString('base64');
    sock.write(`GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
      `Sec-WebSocket-Key: ${key}\r\nSec-WebSocket-Version: 13\r\n\r\n`);
    const client = {
      sock,
      send: (bytes) => sock.write(bytes),
      // Writes bytes in pieces of n, as a slow network would deliver them.
      chop: async (bytes, n) => {
        for (let i = 0; i < bytes.length; i += n) {
          sock.write(bytes.subarray(i, i + n));
          await new Promise((r) => setTimeout(r, 1));
        }
      },
      next: (ms = 5000) => new Promise((r) => {
        const f = frames.shift();
        if (f) return r(f);
        if (ended) return r({ end: true });
        const t = setTimeout(() => { waiters.splice(waiters.indexOf(done), 1); r({ timeout: true }); }, ms);
        const done = (x) => { clearTimeout(t); r(x); };
        waiters.push(done);
      }),
      ready: null,
    };
    client.ready = client.next().then((w) => {
      if (w.opcode !== 1 || w.payload.toString() !== 'welcome') throw new Error('no welcome');
    });
    client.ready.then(() => resolve(client), reject);
  });
}

function expect(cond, what) { if (!cond) throw new Error(what); }
async function expectEcho(c, text) {
  const f = await c.next();
  expect(f.opcode === 1 && f.fin && !f.masked, `a text frame, got ${JSON.stringify(f.opcode ?? f)}`);
  expect(Buffer.compare(f.payload, Buffer.from(text)) === 0, `echo of ${Buffer.byteLength(text)} bytes, got ${f.payload.length}`);
}
async function expectClose(c, code) {
  let f = await c.next();
  while (f.opcode === 1 || f.opcode === 10) f = await c.next();
  expect(f.opcode === 8, `a close frame, got ${JSON.stringify(f.end ? 'end' : f.timeout ? 'timeout' : f.opcode)}`);
  const got = f.payload.length >= 2 ? f.payload.readUInt16BE(0) : undefined;
  expect(got === code, `close ${code}, got ${got}`);
  const after = await c.next();
  expect(after.end, 'the connection ends after the close frame');
}
async function expectQuiet(c, ms = 200) {
  const f = await c.next(ms);
  expect(f.timeout, `nothing, got ${f.opcode ?? 'end'}`);
}
// A close of ours with 1000, answered with 1000 and the end: the socket survived whatever came before.
async function closeNormally(c) {
  c.send(closeFrame(1000));
  await expectClose(c, 1000);
}

const cases = [];
const add = (id, name, run, decided) => cases.push({ id, name, run, decided });

// 1 Framing: text echoed; binary reaches the room engine as repaired text and so comes back as text.
const sizes = [0, 125, 126, 127, 128, 65535, 65536];
sizes.forEach((n, i) => add(`1.1.${i + 1}`, `text message of ${n} bytes`, async (c) => {
  const text = 'a'.repeat(n);
  c.send(frame(1, text));
  await expectEcho(c, text);
  await closeNormally(c);
}));
add('1.1.8', 'text message of 65536 bytes chopped into 997-byte writes', async (c) => {
  const text = '*'.repeat(65536);
  await c.chop(frame(1, text), 997);
  await expectEcho(c, text);
  await closeNormally(c);
});
sizes.forEach((n, i) => add(`1.2.${i + 1}`, `binary message of ${n} bytes`, async (c) => {
  c.send(frame(2, Buffer.alloc(n, 0x62)));
  await expectEcho(c, 'b'.repeat(n));
  await closeNormally(c);
}, 'binary messages reach the room engine as text; the echo is a text frame'));

// 2 Pings and pongs.
add('2.1', 'ping without payload', async (c) => {
  c.send(frame(9));
  const f = await c.next();
  expect(f.opcode === 10 && f.payload.length === 0, 'an empty pong');
  await closeNormally(c);
});
add('2.2', 'ping with a text payload', async (c) => {
  c.send(frame(9, 'Hello, world!'));
  const f = await c.next();
  expect(f.opcode === 10 && f.payload.toString() === 'Hello, world!', 'the same payload');
  await closeNormally(c);
});
add('2.3', 'ping with a binary payload', async (c) => {
  const p = Buffer.from([0, 255, 254, 253, 252, 251, 0, 255]);
  c.send(frame(9, p));
  const f = await c.next();
  expect(f.opcode === 10 && Buffer.compare(f.payload, p) === 0, 'the same payload');
  await closeNormally(c);
});
add('2.4', 'ping with 125 bytes', async (c) => {
  const p = Buffer.alloc(125, 0xfe);
  c.send(frame(9, p));
  const f = await c.next();
  expect(f.opcode === 10 && Buffer.compare(f.payload, p) === 0, 'the same 125 bytes');
  await closeNormally(c);
});
add('2.5', 'ping with 126 bytes', async (c) => {
  c.send(frame(9, Buffer.alloc(126, 0xfe)));
  await expectClose(c, 1002);
});
add('2.6', 'ping with 125 bytes chopped into 1-byte writes', async (c) => {
  const p = Buffer.alloc(125, 0xfe);
  await c.chop(frame(9, p), 1);
  const f = await c.next();
  expect(f.opcode === 10 && Buffer.compare(f.payload, p) === 0, 'the same 125 bytes');
  await closeNormally(c);
});
add('2.7', 'unsolicited pong without payload', async (c) => {
  c.send(frame(10));
  await expectQuiet(c);
  await closeNormally(c);
});
add('2.8', 'unsolicited pong with payload', async (c) => {
  c.send(frame(10, 'unsolicited pong payload'));
  await expectQuiet(c);
  await closeNormally(c);
});
add('2.9', 'unsolicited pong, then ping', async (c) => {
  c.send(Buffer.concat([frame(10, 'unsolicited'), frame(9, 'ping payload')]));
  const f = await c.next();
  expect(f.opcode === 10 && f.payload.toString() === 'ping payload', 'the pong of the ping');
  await closeNormally(c);
});
add('2.10', '10 pings at once', async (c) => {
  c.send(Buffer.concat(Array.from({ length: 10 }, (_, i) => frame(9, `payload-${i}`))));
  let last;
  for (;;) {
    const f = await c.next(300);
    if (f.timeout) break;
    expect(f.opcode === 10, 'pongs only');
    last = f.payload.toString();
  }
  expect(last === 'payload-9', 'the last pong answers the last ping');
  await closeNormally(c);
}, 'pings that wait behind unsent output are answered by one pong, the latest');
add('2.11', '10 pings, each in its own write', async (c) => {
  for (let i = 0; i < 10; i++) {
    c.send(frame(9, `payload-${i}`));
    const f = await c.next();
    expect(f.opcode === 10 && f.payload.toString() === `payload-${i}`, `pong ${i}`);
  }
  await closeNormally(c);
});

// 3 Reserved bits: every non-zero RSV value is a protocol error, on data and control frames alike.
for (let rsv = 1; rsv <= 7; rsv++) {
  add(`3.${rsv}`, `RSV ${rsv} set on a ${rsv % 2 ? 'text' : 'ping'} frame`, async (c) => {
    c.send(frame(rsv % 2 ? 1 : 9, 'small', { rsv }));
    await expectClose(c, 1002);
  });
}

// 4 Opcodes: reserved non-control (3 to 7) and control (11 to 15) opcodes, with and without payload.
[3, 4, 5, 6, 7].forEach((op, i) => add(`4.1.${i + 1}`, `reserved opcode ${op}`, async (c) => {
  c.send(Buffer.concat([frame(1, 'before'), frame(op, i % 2 ? 'payload' : '')]));
  await expectEcho(c, 'before');
  await expectClose(c, 1002);
}));
[11, 12, 13, 14, 15].forEach((op, i) => add(`4.2.${i + 1}`, `reserved control opcode ${op}`, async (c) => {
  c.send(Buffer.concat([frame(1, 'before'), frame(op, i % 2 ? 'payload' : '')]));
  await expectEcho(c, 'before');
  await expectClose(c, 1002);
}));

// 5 Fragmentation.
add('5.1', 'fragmented ping', async (c) => {
  c.send(Buffer.concat([frame(9, 'frag', { fin: false }), frame(0, 'ment')]));
  await expectClose(c, 1002);
});
add('5.2', 'fragmented pong', async (c) => {
  c.send(Buffer.concat([frame(10, 'frag', { fin: false }), frame(0, 'ment')]));
  await expectClose(c, 1002);
});
add('5.3', 'text in two fragments', async (c) => {
  c.send(Buffer.concat([frame(1, 'frag', { fin: false }), frame(0, 'ment')]));
  await expectEcho(c, 'fragment');
  await closeNormally(c);
});
add('5.4', 'text in two fragments, written apart', async (c) => {
  c.send(frame(1, 'frag', { fin: false }));
  await expectQuiet(c, 100);
  c.send(frame(0, 'ment'));
  await expectEcho(c, 'fragment');
  await closeNormally(c);
});
add('5.6', 'text fragments with a ping between them', async (c) => {
  c.send(Buffer.concat([frame(1, 'frag', { fin: false }), frame(9, 'ping'), frame(0, 'ment')]));
  const pong = await c.next();
  expect(pong.opcode === 10 && pong.payload.toString() === 'ping', 'the pong first');
  await expectEcho(c, 'fragment');
  await closeNormally(c);
});
add('5.8', 'text fragments with a ping between them, chopped into 1-byte writes', async (c) => {
  await c.chop(Buffer.concat([frame(1, 'frag', { fin: false }), frame(9, 'ping'), frame(0, 'ment')]), 1);
  const pong = await c.next();
  expect(pong.opcode === 10, 'the pong first');
  await expectEcho(c, 'fragment');
  await closeNormally(c);
});
add('5.9', 'continuation without a message, FIN set', async (c) => {
  c.send(Buffer.concat([frame(0, 'fragment'), frame(1, 'after')]));
  await expectClose(c, 1002);
});
add('5.10', 'continuation without a message, FIN clear', async (c) => {
  c.send(frame(0, 'fragment', { fin: false }));
  await expectClose(c, 1002);
});
add('5.15', 'a new text frame while a fragmented message is open', async (c) => {
  c.send(Buffer.concat([frame(1, 'one', { fin: false }), frame(0, 'two', { fin: false }), frame(1, 'three')]));
  await expectClose(c, 1002);
});
add('5.19', 'five text fragments with pings between them, written apart', async (c) => {
  for (let i = 0; i < 5; i++) {
    c.send(frame(i ? 0 : 1, `f${i}`, { fin: i === 4 }));
    c.send(frame(9, `p${i}`));
    // The last fragment completes the message, so its echo comes before the last pong.
    if (i === 4) await expectEcho(c, 'f0f1f2f3f4');
    const pong = await c.next();
    expect(pong.opcode === 10 && pong.payload.toString() === `p${i}`, `pong ${i}`);
  }
  await closeNormally(c);
});
add('5.20', 'an unmasked frame', async (c) => {
  c.send(frame(1, 'unmasked', { mask: false }));
  await expectClose(c, 1002);
}, 'case from RFC 6455 5.1 (clients must mask)');

// 6 UTF-8.
const valid = ['Hello-µ@ßöäüàá-UTF-8!!', 'κόσμε', '\u{10FFFF}', '\u{FFFD}', '\u{007F}\u{07FF}\u{FFFF}'];
valid.forEach((t, i) => add(`6.2.${i + 1}`, `valid UTF-8 "${JSON.stringify(t)}"`, async (c) => {
  c.send(frame(1, t));
  await expectEcho(c, t);
  await closeNormally(c);
}));
add('6.4.5', 'valid UTF-8 split inside a character across fragments', async (c) => {
  const b = Buffer.from('κόσμε');
  c.send(Buffer.concat([frame(1, b.subarray(0, 3), { fin: false }), frame(0, b.subarray(3))]));
  await expectEcho(c, 'κόσμε');
  await closeNormally(c);
});
const invalid = [
  [0xce, 0xba, 0xe1, 0xbd, 0xb9, 0xcf, 0x83, 0xce, 0xbc, 0xce, 0xb5, 0xed, 0xa0, 0x80, 0x65, 0x64],  // surrogate
  [0x80], [0xbf], [0xc0, 0xaf], [0xe0, 0x80, 0xaf], [0xf4, 0x90, 0x80, 0x80], [0xf8, 0x88, 0x80, 0x80, 0x80],
  [0xfe], [0xff], [0xc2], [0xe1, 0x80], [0xed, 0xbf, 0xbf],
];
invalid.forEach((bytes, i) => add(`6.3.${i + 1}`, `invalid UTF-8 ${Buffer.from(bytes).toString('hex')}`, async (c) => {
  c.send(frame(1, Buffer.from(bytes)));
  await expectClose(c, 1007);
}));
add('6.4.1', 'invalid UTF-8 in the second of three fragments', async (c) => {
  c.send(Buffer.concat([frame(1, 'κόσμε', { fin: false }), frame(0, Buffer.from([0xf4, 0x90, 0x80, 0x80]), { fin: false }),
    frame(0, 'edited')]));
  await expectClose(c, 1007);
}, 'the message is checked once whole, not fragment by fragment');

// 7 Closing.
add('7.1.1', 'echo, then a normal close', async (c) => {
  c.send(frame(1, 'Hello World!'));
  await expectEcho(c, 'Hello World!');
  await closeNormally(c);
});
add('7.1.2', 'two close frames', async (c) => {
  c.send(Buffer.concat([closeFrame(1000), closeFrame(1000)]));
  await expectClose(c, 1000);
});
add('7.1.3', 'ping after close', async (c) => {
  c.send(Buffer.concat([closeFrame(1000), frame(9, 'after')]));
  await expectClose(c, 1000);
});
add('7.1.4', 'text after close', async (c) => {
  c.send(Buffer.concat([closeFrame(1000), frame(1, 'after')]));
  await expectClose(c, 1000);
});
add('7.1.5', 'an open fragment, then close', async (c) => {
  c.send(Buffer.concat([frame(1, 'frag', { fin: false }), closeFrame(1000), frame(0, 'ment')]));
  await expectClose(c, 1000);
});
add('7.3.1', 'close without payload', async (c) => {
  c.send(frame(8));
  const f = await c.next();
  expect(f.opcode === 8 && f.payload.length === 0, 'an empty close');
  expect((await c.next()).end, 'the end');
});
add('7.3.2', 'close with a 1-byte payload', async (c) => {
  c.send(frame(8, Buffer.from([0x03])));
  await expectClose(c, 1002);
});
add('7.3.3', 'close with a code only', async (c) => {
  c.send(closeFrame(1000));
  await expectClose(c, 1000);
});
add('7.3.4', 'close with a code and a reason', async (c) => {
  c.send(closeFrame(1000, 'Hello World!'));
  await expectClose(c, 1000);
}, 'the answer carries the code, not the reason');
add('7.3.5', 'close with a 123-byte reason', async (c) => {
  c.send(closeFrame(1000, '*'.repeat(123)));
  await expectClose(c, 1000);
});
add('7.3.6', 'close with a 124-byte reason (a control frame of 126 bytes)', async (c) => {
  c.send(closeFrame(1000, '*'.repeat(124)));
  await expectClose(c, 1002);
});
add('7.5.1', 'close with a reason in invalid UTF-8', async (c) => {
  c.send(closeFrame(1000, Buffer.from([0xce, 0xba, 0xe1, 0xbd, 0xb9, 0xcf, 0x83, 0xce, 0xbc, 0xce, 0xb5, 0xed, 0xa0, 0x80, 0x65])));
  await expectClose(c, 1007);
});
[1000, 1001, 1002, 1003, 1007, 1008, 1009, 1010, 1011, 3000, 3999, 4000, 4999].forEach((code, i) =>
  add(`7.7.${i + 1}`, `close with the valid code ${code}`, async (c) => {
    c.send(closeFrame(code));
    await expectClose(c, code);
  }));
[0, 999, 1004, 1005, 1006, 1015, 1016, 1100, 2000, 2999].forEach((code, i) =>
  add(`7.9.${i + 1}`, `close with the invalid code ${code}`, async (c) => {
    c.send(closeFrame(code));
    await expectClose(c, 1002);
  }));
[5000, 65535].forEach((code, i) => add(`7.13.${i + 1}`, `close with the out-of-range code ${code}`, async (c) => {
  c.send(closeFrame(code));
  await expectClose(c, 1002);
}));

// 9 Limits: messages up to the relay's 1 MiB arrive whole; beyond it the relay closes 1009.
const limit = 1048576;
[65536, 262144, limit].forEach((n, i) => add(`9.1.${i + 1}`, `text message of ${n} bytes`, async (c) => {
  const text = 'x'.repeat(n);
  c.send(frame(1, text));
  await expectEcho(c, text);
  await closeNormally(c);
}));
add('9.1.4', `text message of ${limit + 1} bytes`, async (c) => {
  c.send(frame(1, 'x'.repeat(limit + 1)));
  await expectClose(c, 1009);
}, 'messages are limited to 1 MiB (Autobahn goes to 16 MiB)');
add('9.2.4', `binary message of ${limit + 1} bytes in two fragments`, async (c) => {
  c.send(Buffer.concat([frame(2, Buffer.alloc(limit), { fin: false }), frame(0, Buffer.alloc(1))]));
  await expectClose(c, 1009);
}, 'messages are limited to 1 MiB, counted over all their fragments');
[64, 4096, 65536].forEach((n, i) => add(`9.4.${i + 1}`, `1 MiB text in fragments of ${n} bytes`, async (c) => {
  const text = 'f'.repeat(limit);
  const parts = [];
  for (let at = 0; at < limit; at += n) parts.push(frame(at ? 0 : 1, text.slice(at, at + n), { fin: at + n >= limit }));
  c.send(Buffer.concat(parts));
  await expectEcho(c, text);
  await closeNormally(c);
}));

// 10 A long message in many fragments, and the echo in one.
add('10.1.1', '65536 bytes of text in 1-byte fragments', async (c) => {
  const text = 'a'.repeat(65536);
  c.send(Buffer.concat(Array.from(text, (ch, i) => frame(i ? 0 : 1, ch, { fin: i === text.length - 1 }))));
  await expectEcho(c, text);
  await closeNormally(c);
});

let failed = 0;
for (const t of cases) {
  let c;
  try {
    c = await connect();
    await t.run(c);
    console.log(`case ${t.id} ${t.name}: OK${t.decided ? ` (relay: ${t.decided})` : ''}`);
  } catch (e) {
    failed++;
    console.log(`case ${t.id} ${t.name}: FAILED: ${e.message}`);
  } finally {
    c?.sock.destroy();
  }
}
console.log(`${cases.length - failed} of ${cases.length} cases OK`);
await relay.stop();
process.exit(failed ? 1 : 0);
