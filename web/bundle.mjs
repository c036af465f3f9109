// Makes the one page: page.html with its styles, the zip library, the
// module's code, its WebAssembly (as base64) and the page's script put in
// place.
//   node bundle.mjs SOURCE_FOLDER MODULE.js MODULE.wasm FFLATE.js OUT.html
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [source, modulePath, wasmPath, fflatePath, out] = process.argv.slice(2);
const read = (path) => readFileSync(path, 'utf8');
// Inside a <script> element, "</script" would end it early.
const script = (text) => text.replace(/<\/script/gi, '<\\/script');

let page = read(join(source, 'page.html'));
const parts = {
  '/*STYLE*/': read(join(source, 'page.css')),
  '/*FFLATE*/': script(read(fflatePath)),
  '/*MODULE*/': script(read(modulePath)),
  '/*WASM*/': readFileSync(wasmPath).toString('base64'),
  '/*SCRIPT*/': script(read(join(source, 'page.js'))),
};
for (const [mark, text] of Object.entries(parts)) {
  const at = page.indexOf(mark);
  if (at < 0) {
    throw new Error(`page.html has no ${mark}`);
  }
  page = page.slice(0, at) + text + page.slice(at + mark.length);
}
writeFileSync(out, page);
