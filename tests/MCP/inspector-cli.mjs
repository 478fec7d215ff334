// The Inspector CLI against the server: tools/list, tools/call and prompts/get.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { createRequire } from 'node:module';
import path from 'node:path';
import assert from 'node:assert/strict';
import { startHost } from './sdk-client.mjs';

const run = promisify(execFile);
const require = createRequire(import.meta.url);
const cliDir = path.join(path.dirname(require.resolve('@modelcontextprotocol/inspector-cli/package.json')), 'build');
const cli = path.join(cliDir, 'index.js');

const host = await startHost(process.argv[2]);
try {
  const inspect = async (...args) => {
    // The CLI finds its own package.json relative to the working folder.
    const { stdout } = await run(process.execPath, [cli, host.url, '--transport', 'http', ...args], { timeout: 60000, cwd: cliDir });
    return JSON.parse(stdout);
  };
  const list = await inspect('--method', 'tools/list');
  assert.equal(list.tools.length, 10);
  const call = await inspect('--method', 'tools/call', '--tool-name', 'get_transcript', '--tool-arg', 'last_n=5');
  assert.equal(call.isError, false);
  const prompt = await inspect('--method', 'prompts/get', '--prompt-name', 'prepare_talk', '--prompt-args', 'brief=Meetup');
  assert.match(prompt.messages[0].content.text, /Brief: Meetup\n/);
  console.log('inspector cli: ok');
} finally {
  await host.stop();
}
