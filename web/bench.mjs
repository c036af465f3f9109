// The page against the native program, in one run: the time from an image
// handed to the page to its files listed (the page's own clock, from the
// chosen file to the list of files made), against a whole native d88cut
// process on the same image, each the median of 15; and the page's size,
// gzip-compressed. It reports, asserting nothing. Run by web/test/run.cmake
// with -DBENCH=ON, which sets D88_PAGE and D88_NATIVE.
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { gzipSync } from 'node:zlib';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

const pagePath = process.env.D88_PAGE;
const native = process.env.D88_NATIVE;
const scratch = mkdtempSync(join(tmpdir(), 'd88bench-'));
spawnSync(join(native, 'tests', 'make_web_images'), [scratch]);
const image = join(scratch, 'program.d88');
const runs = 15;
const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];

const nativeTimes = [];
for (let i = 0; i < runs; ++i) {
  const folder = mkdtempSync(join(scratch, 'run-'));
  const start = process.hrtime.bigint();
  spawnSync(join(native, 'tool', 'd88cut'), [image], { cwd: folder });
  nativeTimes.push(Number(process.hrtime.bigint() - start) / 1e6);
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
const page = await browser.newPage();
await page.goto(pathToFileURL(pagePath).href);
const listedTimes = [];
const readTimes = [];
const pageTimes = [];
const cutTimes = [];
for (let i = 0; i < runs; ++i) {
  // Timed inside the page: from the file handed over to the files listed,
  // and the d88cut job alone (a new module instance, its run, its files).
  const [listed, all, cut, read] = await page.evaluate(async (bytes) => {
    const file = new File([new Uint8Array(bytes)], 'program.d88');
    const count = (name) => Number(document.body.dataset[name] || 0);
    const [listedBefore, doneBefore] = [count('listed'), count('cuts')];
    const start = performance.now();
    const input = document.getElementById('image');
    const transfer = new DataTransfer();
    transfer.items.add(file);
    input.files = transfer.files;
    input.dispatchEvent(new Event('change'));
    while (count('listed') === listedBefore) {
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    const filesListed = Number(document.body.dataset.listedMs);
    const read = Number(document.body.dataset.readMs);
    while (count('cuts') === doneBefore) {
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    const everything = performance.now() - start;
    const jobStart = performance.now();
    await runProgram(['d88cut', '/in/program.d88'], { '/in/program.d88': new Uint8Array(bytes) });
    return [filesListed, everything, performance.now() - jobStart, read];
  }, Array.from(readFileSync(image)));
  listedTimes.push(listed);
  readTimes.push(read);
  pageTimes.push(all);
  cutTimes.push(cut);
}
await browser.close();

const gzipped = gzipSync(readFileSync(pagePath), { level: 9 }).length;
const nativeMs = median(nativeTimes);
console.log(`native d88cut process, median of ${runs}: ${nativeMs.toFixed(2)} ms`);
console.log(`page, image handed over to files listed, median: ${median(listedTimes).toFixed(2)} ms, ` +
  `ratio ${(median(listedTimes) / nativeMs).toFixed(2)}`);
console.log(`  of which the browser's read of the chosen file, median: ${median(readTimes).toFixed(2)} ms`);
console.log(`page, to the listing and the disk picture too (two d88info jobs more), median: ` +
  `${median(pageTimes).toFixed(2)} ms`);
console.log(`page, the d88cut job alone, median: ${median(cutTimes).toFixed(2)} ms, ratio ` +
  `${(median(cutTimes) / nativeMs).toFixed(2)}`);
console.log(`page size: ${readFileSync(pagePath).length} bytes, ${gzipped} gzip-compressed`);
rmSync(scratch, { recursive: true, force: true });
