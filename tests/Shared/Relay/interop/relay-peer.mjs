// Starts the echo relay given on the command line and resolves its port.
import { spawn } from 'node:child_process';

export function startRelay(binary, webDir) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, webDir ? [webDir] : [], { stdio: ['pipe', 'pipe', 'inherit'] });
    let out = '';
    const timer = setTimeout(() => reject(new Error('relay did not start')), 15000);
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`relay exited with ${code}`)));
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /PORT (\d+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve({ port: Number(m[1]), stop: () => new Promise((r) => { child.removeAllListeners('exit'); child.on('exit', r); child.stdin.end(); }) });
      }
    });
  });
}

// Runs named async checks one after another and prints the closing line.
export async function runChecks(checks) {
  let passed = 0, failed = 0;
  for (const [name, fn] of checks) {
    try {
      await withTimeout(fn(), 20000, name);
      passed++;
      console.log(`ok - ${name}`);
    } catch (e) {
      failed++;
      console.log(`not ok - ${name}: ${e && e.stack ? e.stack : e}`);
    }
  }
  console.log(`${passed} passed, ${failed} failed`);
  return failed === 0;
}

export function withTimeout(promise, ms, what) {
  let t;
  return Promise.race([promise, new Promise((_, rej) => { t = setTimeout(() => rej(new Error(`timed out: ${what}`)), ms); })])
    .finally(() => clearTimeout(t));
}
