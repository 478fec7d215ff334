// Validates documents against the published talk-plan schema with ajv (draft 2020-12).
// Input (file named on the command line): {"schema": "<schema text>", "docs": {"<name>": <document>}}.
// Output: {"<name>": true | false} on standard output. Timing mode (--time N): validates each
// document N times and prints {"<name>": milliseconds per validation}.
import { readFileSync } from 'node:fs';
import Ajv2020 from 'ajv/dist/2020.js';
import addFormats from 'ajv-formats';

const input = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const ajv = new Ajv2020({ strict: true, allErrors: true });
addFormats(ajv);
const validate = ajv.compile(JSON.parse(input.schema));
const out = {};
const timing = process.argv[3] === '--time';
const rounds = timing ? Number(process.argv[4] || 20) : 1;
for (const [name, doc] of Object.entries(input.docs)) {
  if (timing) {
    validate(doc);
    const start = process.hrtime.bigint();
    for (let i = 0; i < rounds; i++) validate(doc);
    out[name] = Number(process.hrtime.bigint() - start) / 1e6 / rounds;
  } else {
    out[name] = validate(doc);
  }
}
process.stdout.write(JSON.stringify(out));
