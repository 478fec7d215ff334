// A stand-in for an agent command-line tool (claude, codex or gemini): records how it was
// started, takes the MCP URL from its own tool's configuration, calls what the prompt names
// through the SDK, then prints what the test scripted in STANDIN_MODE.
import fs from 'node:fs';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const [tool, ...args] = process.argv.slice(2);
const mode = process.env.STANDIN_MODE || 'ok';
const geminiFile = path.join(process.cwd(), '.gemini', 'settings.json');
const record = {
  tool, args, cwd: process.cwd(), env: process.env,
  geminiSettings: fs.existsSync(geminiFile) ? JSON.parse(fs.readFileSync(geminiFile, 'utf8')) : null,
};
if (process.env.STANDIN_RECORD) fs.writeFileSync(process.env.STANDIN_RECORD, JSON.stringify(record));

function mcpURL() {
  if (tool === 'claude') return JSON.parse(args[args.indexOf('--mcp-config') + 1]).mcpServers.quorvella.url;
  if (tool === 'codex') {
    const c = args.find((a) => a.startsWith('mcp_servers.quorvella.url='));
    return JSON.parse(c.slice('mcp_servers.quorvella.url='.length));
  }
  return record.geminiSettings.mcpServers.quorvella.httpUrl;
}
const prompt = tool === 'codex' ? args[args.length - 1] : args[args.indexOf('-p') + 1];

async function callTools() {
  const client = new Client({ name: `${tool}-standin`, version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(mcpURL())));
  const calls = [];
  if (prompt.includes('get_presentation')) calls.push(await client.callTool({ name: 'get_presentation', arguments: {} }));
  const match = /get_icebreaker_job with match_id "([^"]+)"/.exec(prompt);
  const recap = /get_full_transcript, get_answered_questions and get_poll_results \(session_id "([^"]+)"\)/.exec(prompt);
  if (recap) {
    // The recap job: the tool list as the agent sees it, the three reads, then the summaries the
    // test scripted in STANDIN_SUMMARIES.
    const listed = await client.listTools();
    if (process.env.STANDIN_TOOLS) fs.writeFileSync(process.env.STANDIN_TOOLS, JSON.stringify(listed.tools));
    for (const name of ['get_full_transcript', 'get_answered_questions', 'get_poll_results'])
      calls.push(await client.callTool({ name, arguments: { session_id: recap[1] } }));
    calls.push(await client.callTool({
      name: 'submit_recap_summary',
      arguments: { session_id: recap[1], summaries_by_lang: JSON.parse(process.env.STANDIN_SUMMARIES || '{}') },
    }));
    if (process.env.STANDIN_CALLS) fs.writeFileSync(process.env.STANDIN_CALLS, JSON.stringify(calls));
  }
  if (match) {
    calls.push(await client.callTool({ name: 'get_icebreaker_job', arguments: { match_id: match[1] } }));
    calls.push(await client.callTool({
      name: 'submit_icebreakers',
      arguments: { match_id: match[1], icebreakers_by_lang: { en: [{ topic: 'Maps', prompt: 'Which map first?' }] } },
    }));
  }
  await client.close();
  return calls;
}

switch (mode) {
  case 'ok':
    await callTools();
    console.log('Calling tools… done. QUORVELLA_OK');
    break;
  case 'json':
    console.log('Sure! Here they are:\n{"icebreakers_by_lang": {"ES": [{"prompt": "¿Qué mapa?"}]}}\nHope that helps.');
    break;
  case 'recap-fail':
    await callTools();
    console.error('Error: {"message":"quota exceeded"}');
    process.exit(3);
    break;
  case 'login':
    console.log('Please run /login to continue.');
    break;
  case 'silent3':
    process.exit(3);
    break;
  case 'sleep':
    process.on('SIGTERM', () => {});
    fs.writeFileSync(process.env.STANDIN_PID, String(process.pid));
    setInterval(() => {}, 1000);
    break;
  case 'family': {
    // A tool of its own, still running when this one is killed.
    const child = spawn('/bin/sleep', ['300'], { stdio: 'ignore' });
    fs.writeFileSync(process.env.STANDIN_PID + '.part', `${process.pid} ${child.pid}`);
    fs.renameSync(process.env.STANDIN_PID + '.part', process.env.STANDIN_PID);
    setInterval(() => {}, 1000);
    break;
  }
  case 'grandchild': {
    // A background process that keeps standard output open after this one exits.
    const child = spawn('/bin/sleep', ['8'], { stdio: ['ignore', 'inherit', 'inherit'], detached: true });
    child.unref();
    console.log('QUORVELLA_OK');
    break;
  }
  default:
    console.error(`unknown mode ${mode}`);
    process.exit(9);
}
