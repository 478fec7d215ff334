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

// The check runner is the browser tests' own.
export { runChecks, withTimeout } from '../../../web/support/harness.mjs';
