// Writes a zip of the same bytes from the same files, wherever it is made:
// each file under FOLDER/, in the order given, with the commit's time and
// no other attribute.
//   node zip.mjs OUT.zip EPOCH STAGE FOLDER FILE...   (with TZ=UTC)
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';

const require = createRequire(join(process.env.NODE_PATH || '.', 'x.js'));
const fflate = require('fflate');
const [out, epoch, stage, folder, ...files] = process.argv.slice(2);
const mtime = new Date(Number(epoch) * 1000);
const entries = {};
for (const file of files) {
  entries[`${folder}/${file}`] = [new Uint8Array(readFileSync(join(stage, folder, file))), { mtime, level: 9 }];
}
writeFileSync(out, fflate.zipSync(entries, { mtime, level: 9 }));
