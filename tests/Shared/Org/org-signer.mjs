// An independent signer and sealer for the organisation tests, on Node's own crypto:
//   node org-signer.mjs sign <ed25519 seed hex>      stdin: a JSON object; stdout: it, signed
//   node org-signer.mjs seal <ed25519 public hex> <info>   stdin: plaintext; stdout: Base64
// Signing writes the canonical form itself (keys in UTF-16 order, the service's number rules);
// sealing is HPKE base mode, DHKEM(X25519, HKDF-SHA256), HKDF-SHA256, ChaCha20-Poly1305, to the
// Montgomery form of the Ed25519 key.
import crypto from 'node:crypto';
import fs from 'node:fs';

const [, , command, keyHex, info] = process.argv;
const input = fs.readFileSync(0);

function number(x) {
  if (x === 0) return '0';
  if (Number.isInteger(x) && Math.abs(x) < 1e21) return BigInt(x).toString();
  const [mantissa, exp] = x.toExponential().split('e');
  const e = Number(exp);
  const digits = mantissa.replace('-', '').replace('.', '');
  const sign = x < 0 ? '-' : '';
  if (e >= -4 && !Number.isInteger(x)) {
    if (e >= 0) return sign + digits.slice(0, e + 1).padEnd(e + 1, '0') + '.' + digits.slice(e + 1);
    return sign + '0.' + '0'.repeat(-e - 1) + digits;
  }
  return sign + digits[0] + (digits.length > 1 ? '.' + digits.slice(1) : '') + 'e' + (e < 0 ? '-' : '+') + Math.abs(e);
}

function quote(s) {
  let out = '"';
  for (const ch of s) {
    const c = ch.codePointAt(0);
    if (ch === '"') out += '\\"';
    else if (ch === '\\') out += '\\\\';
    else if (c === 8) out += '\\b';
    else if (c === 9) out += '\\t';
    else if (c === 10) out += '\\n';
    else if (c === 12) out += '\\f';
    else if (c === 13) out += '\\r';
    else if (c < 0x20) out += '\\u' + c.toString(16).padStart(4, '0');
    else out += ch;
  }
  return out + '"';
}

function canonical(v) {
  if (v === null) return 'null';
  if (typeof v === 'boolean') return v ? 'true' : 'false';
  if (typeof v === 'number') return number(v);
  if (typeof v === 'string') return quote(v);
  if (Array.isArray(v)) return '[' + v.map(canonical).join(',') + ']';
  // JavaScript compares strings by UTF-16 code units, which is the canonical key order.
  const keys = Object.keys(v).sort();
  return '{' + keys.map((k) => quote(k) + ':' + canonical(v[k])).join(',') + '}';
}

const ed = (hex) => crypto.createPrivateKey({
  key: Buffer.concat([Buffer.from('302e020100300506032b657004220420', 'hex'), Buffer.from(hex, 'hex')]),
  format: 'der', type: 'pkcs8' });
const xPub = (raw) => crypto.createPublicKey({
  key: Buffer.concat([Buffer.from('302a300506032b656e032100', 'hex'), raw]), format: 'der', type: 'spki' });

function montgomery(edPublic) {
  const p = (1n << 255n) - 19n;
  const b = Buffer.from(edPublic);
  b[31] &= 0x7f;
  const y = BigInt('0x' + Buffer.from(b).reverse().toString('hex'));
  const pow = (base, e) => { let r = 1n; base %= p; while (e > 0n) { if (e & 1n) r = r * base % p; base = base * base % p; e >>= 1n; } return r; };
  const u = (1n + y) * pow((1n - y + p) % p, p - 2n) % p;
  return Buffer.from(u.toString(16).padStart(64, '0'), 'hex').reverse();
}

const hmac = (key, data) => crypto.createHmac('sha256', key.length ? key : Buffer.alloc(32)).update(data).digest();
const i2osp = (n, w) => { const b = Buffer.alloc(w); b.writeUIntBE(n, 0, w); return b; };
const extract = (suite, salt, label, ikm) => hmac(salt, Buffer.concat([Buffer.from('HPKE-v1'), suite, Buffer.from(label), ikm]));
function expand(suite, prk, label, infoBytes, L) {
  const labeled = Buffer.concat([i2osp(L, 2), Buffer.from('HPKE-v1'), suite, Buffer.from(label), infoBytes]);
  let t = Buffer.alloc(0), out = Buffer.alloc(0);
  for (let i = 1; out.length < L; i++) { t = hmac(prk, Buffer.concat([t, labeled, Buffer.from([i])])); out = Buffer.concat([out, t]); }
  return out.subarray(0, L);
}

if (command === 'sign') {
  const doc = JSON.parse(input.toString('utf8'));
  delete doc.sig;
  doc.sig = crypto.sign(null, Buffer.from(canonical(doc), 'utf8'), ed(keyHex)).toString('base64');
  process.stdout.write(JSON.stringify(doc));
} else if (command === 'seal') {
  const pkR = montgomery(Buffer.from(keyHex, 'hex'));
  const { privateKey, publicKey } = crypto.generateKeyPairSync('x25519');
  const enc = publicKey.export({ format: 'der', type: 'spki' }).subarray(-32);
  const dh = crypto.diffieHellman({ privateKey, publicKey: xPub(pkR) });
  const kem = Buffer.concat([Buffer.from('KEM'), i2osp(0x20, 2)]);
  const shared = expand(kem, extract(kem, Buffer.alloc(0), 'eae_prk', dh), 'shared_secret', Buffer.concat([enc, pkR]), 32);
  const suite = Buffer.concat([Buffer.from('HPKE'), i2osp(0x20, 2), i2osp(1, 2), i2osp(3, 2)]);
  const ctx = Buffer.concat([Buffer.from([0]), extract(suite, Buffer.alloc(0), 'psk_id_hash', Buffer.alloc(0)),
    extract(suite, Buffer.alloc(0), 'info_hash', Buffer.from(info, 'utf8'))]);
  const secret = extract(suite, shared, 'secret', Buffer.alloc(0));
  const key = expand(suite, secret, 'key', ctx, 32), nonce = expand(suite, secret, 'base_nonce', ctx, 12);
  const cipher = crypto.createCipheriv('chacha20-poly1305', key, nonce, { authTagLength: 16 });
  cipher.setAAD(Buffer.alloc(0));
  const ct = Buffer.concat([cipher.update(input), cipher.final(), cipher.getAuthTag()]);
  process.stdout.write(Buffer.concat([enc, ct]).toString('base64'));
} else {
  process.stderr.write('usage: sign <seed hex> | seal <public hex> <info>\n');
  process.exit(2);
}
