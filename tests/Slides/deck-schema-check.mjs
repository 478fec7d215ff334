// Validates documents against the published deck JSON Schema with ajv (draft 2020-12).
// Input (file named on the command line): {"schema": "<schema text>", "docs": {"<name>": <document>}}.
// Output: {"<name>": true | false} on standard output.
import { readFileSync } from 'node:fs';
import Ajv2020 from 'ajv/dist/2020.js';

const input = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const ajv = new Ajv2020({ strict: false, allErrors: true });
const validate = ajv.compile(JSON.parse(input.schema));
const out = {};
for (const [name, doc] of Object.entries(input.docs)) out[name] = validate(doc);
process.stdout.write(JSON.stringify(out));
