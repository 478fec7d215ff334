// The first load of the attendee web app stays small: index.html and everything it pulls in
// (style sheet, module graph), gzip-compressed, must stay under 100 KB.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const LIMIT = 100 * 1024;
const root = process.argv[2];
const seen = new Set();
let raw = 0, gz = 0, failed = 0;

function load(rel) {
  if (seen.has(rel)) return;
  seen.add(rel);
  const file = path.join(root, rel);
  if (!fs.existsSync(file)) { console.log(`not ok - ${rel} is referenced but missing`); failed++; return; }
  const bytes = fs.readFileSync(file);
  raw += bytes.length;
  gz += zlib.gzipSync(bytes, { level: 9 }).length;
  const text = bytes.toString('utf8');
  const refs = rel.endsWith('.html')
    ? [...text.matchAll(/(?:href|src)="(\/assets\/[^"]+)"/g)].map((m) => m[1].slice(1))
    : rel.endsWith('.js') ? [...text.matchAll(/from '\.\/([^']+)'/g)].map((m) => path.posix.join(path.posix.dirname(rel), m[1])) : [];
  for (const r of refs) load(r);
}

load('index.html');
const assets = fs.existsSync(path.join(root, 'assets')) ? fs.readdirSync(path.join(root, 'assets')) : [];
const hashed = assets.every((a) => /^[a-z]+\.[0-9a-f]{10}\.(js|css)$/.test(a));
console.log(`${hashed && assets.length ? 'ok' : 'not ok'} - every asset has a content-hashed name (${assets.length} files)`);
if (!hashed || !assets.length) failed++;
console.log(`first load: ${seen.size} files, ${raw} bytes, ${gz} bytes gzip`);
console.log(`${gz < LIMIT ? 'ok' : 'not ok'} - first load under ${LIMIT} bytes gzip`);
if (gz >= LIMIT) failed++;
console.log(`${failed ? 0 : 2} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
