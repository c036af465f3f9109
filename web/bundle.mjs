// Makes the one page: page.html with its styles, the zip library, the
// page's script, and, as text for the worker it starts, the module's code
// with the worker's own, and the module's WebAssembly (as base64).
//   node bundle.mjs SOURCE_FOLDER MODULE.js MODULE.wasm FFLATE.js OUT.html VERSION
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [source, modulePath, wasmPath, fflatePath, out, version] = process.argv.slice(2);
const read = (path) => readFileSync(path, 'utf8');
// Inside a <script> element, "</script" would end it early.
const script = (text) => text.replace(/<\/script/gi, '<\\/script');

let page = read(join(source, 'page.html'));
const parts = {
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
