// Makes the one page: page.html with its styles, the zip library, the
// page's script, and, as text for the worker it starts, the module's code
// with the worker's own, and the module's WebAssembly (as base64); at its
// head, in a comment, the licences of the code it carries.
//   node bundle.mjs SOURCE_FOLDER MODULE.js MODULE.wasm FFLATE.js OUT.html VERSION
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

const [source, modulePath, wasmPath, fflatePath, out, version] = process.argv.slice(2);
const read = (path) => readFileSync(path, 'utf8');
// Inside a <script> element, "</script" would end it early.
const script = (text) => text.replace(/<\/script/gi, '<\\/script');

let page = read(join(source, 'page.html'));
// The page passed on must carry its licence and the zip library's.
const licences = [
  `d88cut ${version}: d88cut, d88put, d88info and d88merge in one page.`,
  '', read(join(source, '..', 'LICENSE')).trim(), '',
  'The page carries fflate, its zip library, under this licence:', '',
  read(join(dirname(fflatePath), '..', 'LICENSE')).trim(),
].join('\n');
if (licences.includes('--')) {
  throw new Error('a licence holds "--", which would end the comment that carries it');
}
const parts = {
  '/*LICENCES*/': licences,
  '/*STYLE*/': read(join(source, 'page.css')),
  '/*WORKER*/': script(read(modulePath) + '\n' + read(join(source, 'worker.js'))),
  '/*WASM*/': readFileSync(wasmPath).toString('base64'),
  '/*FFLATE*/': script(read(fflatePath)),
  '/*SCRIPT*/': script(read(join(source, 'page.js'))),
  '/*VERSION*/': version,
};
for (const [mark, text] of Object.entries(parts)) {
  const at = page.indexOf(mark);
  if (at < 0) {
    throw new Error(`page.html has no ${mark}`);
  }
  page = page.slice(0, at) + text + page.slice(at + mark.length);
}
writeFileSync(out, page);
