// Makes the one page: page.html with its styles, the page's script, and,
// as text for the worker it starts, the module's code with the worker's
// own, and the module's WebAssembly (gzip-compressed, as base64, unpacked
// by the browser's own DecompressionStream); at its head, in a comment,
// the licence of the code it carries. The page's
// script is its modules (page/*.js) one after the other, each in a
// function of its own that gives back what it exports, under those names,
// to the modules after it.
//   node bundle.mjs SOURCE_FOLDER MODULE.js MODULE.wasm OUT.html VERSION
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

const [source, modulePath, wasmPath, out, version] = process.argv.slice(2);
const read = (path) => readFileSync(path, 'utf8');
// Inside a <script> element, "</script" would end it early. The page's own
// scripts go without the lines that are only comments: they are read here,
// in the sources, and the page is smaller without them.
const script = (text) => text.replace(/<\/script/gi, '<\\/script');
const uncommented = (text) => text.replace(/^[ \t]*\/\/.*\n/gm, '');

let page = read(join(source, 'page.html'));
// The page passed on must carry its licence.
const licences = [
  `d88cut ${version}: d88cut, d88put, d88info, d88merge and d88conv in one page.`,
  '', read(join(source, '..', 'LICENSE')).trim(),
].join('\n');
if (licences.includes('--')) {
  throw new Error('a licence holds "--", which would end the comment that carries it');
}
// In the order each is needed by the next; main.js starts the page.
const MODULES = ['texts', 'output', 'zip', 'jobs', 'state', 'capture', 'picture', 'view_cut', 'view_look', 'view_programs',
  'flows', 'main'];
function pageScript() {
  const exported = {};
  const bodies = MODULES.map((name) => {
    const text = read(join(source, 'page', name + '.js'));
    exported[name] = [...text.matchAll(/^export (?:async )?(?:function|const|class) (\w+)/gm)].map((m) => m[1]);
    // `import * as x from './y.js'` becomes an object of y's exports.
    const body = text
      .replace(/^import \* as (\w+) from '\.\/(\w+)\.js';\n/gm, (line, as, from) => `const ${as} = { ${exported[from].join(', ')} };\n`)
      .replace(/^import \{[^}]*\} from '\.\/\w+\.js';\n/gm, '')
      .replace(/^export (?=(async |function |const |class ))/gm, '');
    if (/^(import|export)\b/m.test(body)) {
      throw new Error(`page/${name}.js: an import or export this bundle does not take apart`);
    }
    const names = exported[name].join(', ');
    return `// ---- page/${name}.js\nconst { ${names} } = (() => {\n${body}return { ${names} };\n})();\n`;
  });
  return `(() => {\n'use strict';\n${bodies.join('\n')}})();\n`;
}
const parts = {
  '/*LICENCES*/': licences,
  '/*STYLE*/': read(join(source, 'page.css')),
  '/*WORKER*/': script([read(modulePath), ...['worker_chunks.js', 'worker.js'].map((name) => uncommented(read(join(source, name))))]
    .join('\n')),
  // With gzip's own header's time zero, the same module makes the same page.
  '/*WASM*/': gzipSync(readFileSync(wasmPath), { level: 9 }).toString('base64'),
  '/*SCRIPT*/': script(uncommented(pageScript())),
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
