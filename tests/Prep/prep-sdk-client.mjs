// An agent preparing a talk through the official MCP SDK client: the catalogue, a draft from
// create_talk to submit_for_review (its file read back), a PDF uploaded in chunks 2, 0, 1 and
// imported for real, the error texts, and a held import answered after 25 s while other calls
// are served at once.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { startHost } from '../MCP/sdk-client.mjs';

// A one-page PDF, 720 by 405 pt, with 12 pt Helvetica text (16 pt on a 540 pt slide).
function smallTextPdf() {
  const content = 'BT /F1 12 Tf 40 300 Td (Small body text on this slide) Tj ET';
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 720 405] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  let pdf = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(pdf.length);
    pdf += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = pdf.length;
  pdf += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) pdf += `${String(o).padStart(10, '0')} 00000 n \n`;
  pdf += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(pdf, 'latin1');
}

async function connect(url) {
  const client = new Client({ name: 'prep-agent', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(url)));
  return client;
}

const json = (result) => JSON.parse(result.content[0].text);
const call = (client, name, args = {}) => client.callTool({ name, arguments: args }, undefined, { timeout: 120000 });

process.env.PREP_HOST_DRAFTS = mkdtempSync(join(tmpdir(), 'prep-drafts-'));
process.env.PREP_HOST_DECKS = mkdtempSync(join(tmpdir(), 'prep-decks-'));
const host = await startHost(process.argv[2]);
try {
  const agent = await connect(host.url);
  const names = (await agent.listTools()).tools.map((t) => t.name);
  assert.deepEqual(names.slice(10), [
    'list_templates', 'list_styles', 'get_plan_schema', 'get_deck_schema', 'list_talks', 'get_talk',
    'get_current_talk', 'create_talk', 'update_talk', 'upload_deck', 'import_deck_from_url', 'get_import_report',
    'set_glossary', 'add_prepared_poll', 'set_stage', 'set_timer', 'set_qa_options', 'render_stage_preview',
    'get_prep_checklist', 'submit_for_review',
  ]);

  // Error texts, as the agent reads them.
  const errors = [
    ['get_talk', {}, 'No draft talk (talk_id missing). Call list_talks for the ids, or create_talk to start one.'],
    ['create_talk', { template: 'gala' },
      'Unknown template "gala". Templates: meetup-talk, lightning-talks, panel, workshop, keynote, bilingual-talk, ama.'],
    ['create_talk', { plan: [] }, 'plan must be an object (a partial talk plan).'],
    ['create_talk', { plan: { Status: 'approved' } },
      'Status: agents can\'t approve, publish or go live; submit_for_review and the presenter approves in the app.'],
  ];
  for (const [name, args, text] of errors) {
    const r = await call(agent, name, args);
    assert.equal(r.isError, true, name);
    assert.equal(r.content[0].text, text);
  }

  // A draft from a template, changed, given a deck and submitted.
  const created = json(await call(agent, 'create_talk', { template: 'meetup-talk', plan: { talk: { title: 'Maps' } } }));
  const id = created.talk_id;
  assert.equal(created.status, 'preparing');
  const talkErrors = [
    ['update_talk', { talk_id: id }, 'patch must be an object (a partial talk plan).'],
    ['set_glossary', { talk_id: id, terms: ['a', 3] }, 'terms must be a list of strings.'],
    ['upload_deck', { talk_id: id, file_name: 'a.pdf', chunk_index: '0', total_chunks: 1, data_base64: 'eA==' },
      'upload_deck needs file_name, chunk_index, total_chunks and data_base64.'],
    ['upload_deck', { talk_id: id, file_name: 'notes.txt', chunk_index: 0, total_chunks: 1, data_base64: 'eA==' },
      '"notes.txt" isn\'t a deck. Send a .pdf, .pptx, .key or deck JSON (.json, see get_deck_schema) file (Google Slides: use import_deck_from_url).'],
    ['import_deck_from_url', { talk_id: id }, 'url is required.'],
    ['import_deck_from_url', { talk_id: id, url: 'http://example.com/a.pdf' },
      'Only https:// links are fetched (got http://). Upload the file with upload_deck instead.'],
    ['import_deck_from_url', { talk_id: id, url: 'https://127.0.0.1/a.pdf' },
      '127.0.0.1 points at a private address (127.0.0.1); only public https hosts are fetched.'],
  ];
  for (const [name, args, text] of talkErrors) {
    const r = await call(agent, name, args);
    assert.equal(r.isError, true, name);
    assert.equal(r.content[0].text, text);
  }
  const glossary = json(await call(agent, 'set_glossary', { talk_id: id, terms: [' Rust ', 'rust', 'Tokio', ''] }));
  assert.deepEqual(glossary.plan.glossary.do_not_translate, ['Rust', 'Tokio']);

  const pdf = smallTextPdf();
  const third = Math.ceil(pdf.length / 3);
  const chunks = [0, 1, 2].map((i) => pdf.subarray(i * third, (i + 1) * third).toString('base64'));
  const upload = (i) => call(agent, 'upload_deck',
    { talk_id: id, file_name: 'slides.pdf', chunk_index: i, total_chunks: 3, data_base64: chunks[i] });
  assert.deepEqual(json(await upload(2)), { status: 'receiving', received_chunks: 1, total_chunks: 3 });
  assert.deepEqual(json(await upload(0)), { status: 'receiving', received_chunks: 2, total_chunks: 3 });
  const imported = await upload(1);
  assert.equal(imported.isError, false, imported.content[0].text);
  const report = json(imported);
  assert.equal(report.status, 'ready');
  assert.equal(report.slides[0].smallest_text_pt, 16);
  assert.equal(report.slides[0].too_small_for_projector, true);
  assert.deepEqual(report.small_text_slides, [1]);

  const checklist = json(await call(agent, 'get_prep_checklist', { talk_id: id }));
  assert.equal(checklist.items.find((i) => i.id === 'small-text').severity, 'warning');

  const preview = await call(agent, 'render_stage_preview', { talk_id: id, width: 5000, include_phone: 'no' });
  assert.equal(preview.isError, false);
  assert.match(preview.content[0].text, /^2 images: Projector · Slide \+ captions bar · .* · slide 1 of 1 \| Attendee phone/);
  assert.equal(preview.content[1].mimeType, 'image/png');
  assert.equal(Buffer.from(preview.content[1].data, 'base64').readUInt32BE(16), 1920);

  const submitted = json(await call(agent, 'submit_for_review', { talk_id: id, note: 'Check the slides' }));
  assert.equal(submitted.status, 'submitted');
  assert.match(submitted.message, /^Submitted\. .*prep-agent.*'s draft is waiting in Quorvella › Prepare › Review drafts\./);
  const file = JSON.parse(readFileSync(join(process.env.PREP_HOST_DRAFTS, `${id}.draft.json`), 'utf8'));
  assert.equal(file.status, 'submitted');
  assert.equal(file.submit_note, 'Check the slides');
  assert.equal(file.plan.talk.title, 'Maps');
  assert.equal(file.plan.deck.file_name, 'slides.pdf');
  const talk = json(await call(agent, 'get_talk', { talk_id: id }));
  assert.ok(talk.diff_against_current.some((c) => c.field === 'talk.title' && c.current === 'Current talk'));

  // A held import: the answer comes after 25 s, other calls are answered meanwhile.
  const other = await connect(host.url);
  const started = Date.now();
  const slow = call(agent, 'upload_deck',
    { talk_id: id, file_name: 'slow.pdf', chunk_index: 0, total_chunks: 1, data_base64: pdf.toString('base64') });
  await new Promise((r) => setTimeout(r, 500));
  const pingStarted = Date.now();
  await other.ping();
  const during = json(await call(other, 'get_import_report', { talk_id: id }));
  assert.ok(Date.now() - pingStarted < 5000);
  assert.deepEqual(during, { status: 'importing', message: 'Importing slow.pdf…' });
  const held = json(await slow);
  const waited = Date.now() - started;
  assert.equal(held.status, 'importing');
  assert.match(held.message, /^Still importing/);
  // The hold is 25 s; the upper bound only tells a held answer from one that waited for the
  // import, with room for a loaded machine.
  assert.ok(waited >= 24000 && waited < 90000, `answered after ${waited} ms`);
  await other.close();
  await agent.close();
  console.log('prep sdk client: ok');
} finally {
  await host.stop();
  rmSync(process.env.PREP_HOST_DRAFTS, { recursive: true, force: true });
  rmSync(process.env.PREP_HOST_DECKS, { recursive: true, force: true });
}
