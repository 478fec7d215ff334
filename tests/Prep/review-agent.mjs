// An agent on the official MCP SDK client, for the review screens' test: "submit <title>" creates
// a draft from a template and submits it, "get <id>" reads it back; the answer is printed as JSON.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const [url, command, value] = process.argv.slice(2);
const client = new Client({ name: 'review-agent', version: '1.0.0' });
await client.connect(new StreamableHTTPClientTransport(new URL(url)));
const call = async (name, args) => {
  const r = await client.callTool({ name, arguments: args }, undefined, { timeout: 120000 });
  if (r.isError) throw new Error(`${name}: ${r.content[0].text}`);
  return JSON.parse(r.content[0].text);
};
let out;
if (command === 'submit') {
  const created = await call('create_talk', { template: 'meetup-talk', plan: { talk: { title: value } } });
  out = await call('submit_for_review', { talk_id: created.talk_id, note: 'Ready when you are' });
  out.talk_id = created.talk_id;
} else {
  out = await call('get_talk', { talk_id: value });
}
await client.close();
process.stdout.write(JSON.stringify(out));
