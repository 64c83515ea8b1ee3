// Puts the page together as one file: build-web/index.html holds the page's
// style and script, and the worker's script (fflate, the WebAssembly module
// with its binary inlined, worker.js) as inert text that the page starts from
// a blob: URL. The Content-Security-Policy names the inline style and script
// by their hashes and allows no network at all.
//
//   node web/build.mjs <zoq-core.js> <fflate umd/index.js> <output index.html>
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const [corePath, fflatePath, outputPath] = process.argv.slice(2);
if (!outputPath) {
  console.error('usage: node web/build.mjs <zoq-core.js> <fflate umd/index.js> <output index.html>');
  process.exit(2);
}
const here = dirname(fileURLToPath(import.meta.url));
const read = (path) => readFileSync(path, 'utf8');

const style = read(join(here, 'page.css'));
const script = read(join(here, 'page.js'));
const workerSource = [read(fflatePath), read(corePath), read(join(here, 'worker.js'))].join('\n;\n');
for (const [name, text] of [['page.css', style], ['page.js', script], ['the worker', workerSource]]) {
  // Inline text ends at the first "</" of its closing tag.
  if (/<\/(script|style)/i.test(text)) {
    console.error(`web/build.mjs: ${name} holds a closing tag and cannot be inlined`);
    process.exit(1);
  }
}
const hash = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;
const csp = [
  "default-src 'none'",
  `script-src ${hash(script)} 'wasm-unsafe-eval'`,
  `style-src ${hash(style)}`,
  'worker-src blob:',
  'img-src data:',
  "base-uri 'none'",
  "form-action 'none'",
].join('; ');

const parts = { CSP: csp, STYLE: style, SCRIPT: script, WORKER: workerSource };
const page = read(join(here, 'index.html')).replace(/@(CSP|STYLE|SCRIPT|WORKER)@/g, (_, key) => parts[key]);
writeFileSync(outputPath, page);
