// The official MCP SDK client against the server: handshake, the initialized notification and
// its follow-up GET (read as "no event stream"), tools, resources, prompts and errors.
import { spawn } from 'node:child_process';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

export function startHost(binary) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    let out = '';
    const timer = setTimeout(() => reject(new Error('mcp host did not start')), 15000);
    child.on('exit', (code) => reject(new Error(`mcp host exited with ${code}`)));
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /PORT (\d+)\nREMOTE (\d+)\nTOKEN (\S+)\n/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve({
          url: `http://127.0.0.1:${m[1]}/mcp`, remoteUrl: `http://127.0.0.1:${m[2]}/mcp`, token: m[3],
          stop: () => new Promise((r) => { child.removeAllListeners('exit'); child.on('exit', r); child.stdin.end(); }),
        });
      }
    });
  });
}

async function connect(url, headers = {}) {
  const client = new Client({ name: 'sdk-test', version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(new URL(url), { requestInit: { headers } });
  await client.connect(transport);
  return client;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const host = await startHost(process.argv[2]);
  try {
    const client = await connect(host.url);
    assert.equal(client.getServerVersion().name, 'quorvella');
    assert.match(client.getInstructions(), /get_presentation/);
    await client.ping();

    const { tools } = await client.listTools();
    assert.equal(tools.length, 10);
    assert.equal(tools[0].name, 'get_presentation');
    const presentation = await client.callTool({ name: 'get_presentation', arguments: {} });
    assert.equal(presentation.isError, false);
    assert.equal(JSON.parse(presentation.content[0].text).talk_title, 'Maps of the mind');
    const missing = await client.callTool({ name: 'get_icebreaker_job', arguments: {} });
    assert.equal(missing.isError, true);
    assert.equal(missing.content[0].text, 'unknown match_id');
    const delivered = await client.callTool({
      name: 'submit_icebreakers',
      arguments: { match_id: 'm1', icebreakers_by_lang: { en: [{ topic: 'Maps', prompt: 'Which map?' }] } },
    });
    assert.equal(delivered.content[0].text, 'Icebreakers delivered to both');

    const { resources } = await client.listResources();
    assert.equal(resources[0].uri, 'quorvella://guide/concepts');
    const guide = await client.readResource({ uri: 'quorvella://guide/checklist' });
    assert.match(guide.contents[0].text, /^# A good talk: checklist/);
    await assert.rejects(client.readResource({ uri: 'quorvella://nope' }), /unknown resource/);

    const { prompts } = await client.listPrompts();
    assert.deepEqual(prompts.map((p) => p.name), ['prepare_talk', 'review_draft']);
    const prompt = await client.getPrompt({ name: 'review_draft', arguments: { talk_id: 'ABC' } });
    assert.match(prompt.messages[0].content.text, /^Review Quorvella draft ABC against/);
    await assert.rejects(client.getPrompt({ name: 'nope', arguments: {} }), /unknown prompt nope/);
    await client.close();

    // The remote listener: a token is needed, and the contributing tools are gone.
    await assert.rejects(connect(host.remoteUrl), /401|Unauthorized|bearer/i);
    const remote = await connect(host.remoteUrl, { Authorization: `Bearer ${host.token}` });
    const remoteTools = (await remote.listTools()).tools.map((t) => t.name);
    assert.equal(remoteTools.includes('submit_icebreakers'), false);
    assert.equal(remoteTools.length, 7);
    await remote.close();
    console.log('sdk client: ok');
  } finally {
    await host.stop();
  }
}
