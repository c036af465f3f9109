// The page against its own floor, in Chromium, Firefox ESR and WebKitGTK,
// in one run: for each image, the time from the image chosen to its files
// and zip ready, and to everything shown (the verdict, the files, the
// picture), beside the floor: a worker reading the same stretches of the
// same File that the page's d88cut job fetched, at the same times, or in
// an engine whose worker may not read the File, the page reading them and
// handing them to a worker. Medians; then how much the browser's memory
// grew at its peak while the big images were cut, the page's size, and a
// native d88cut process on the small image for scale. Then a flux capture
// decoded: a 3-revolution SCP of an 80-cylinder two-sided 2DD disk cut in
// the page (to d88cut's verdict) and converted to D88, against native
// d88cut and d88conv processes on the same file. It reports, asserting
// nothing. Run by web/test/run.cmake with -DBENCH=ON, which sets
// D88_PAGE and D88_NATIVE.
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, truncateSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { gzipSync } from 'node:zlib';

import { ENGINES, launch } from './test/browsers.mjs';

const pagePath = process.env.D88_PAGE;
const native = process.env.D88_NATIVE;
const folders = { d88cut: 'cut', d88conv: 'conv', make_images: 'testkit' };
const program = (name) => join(native, folders[name], name);
const scratch = mkdtempSync(join(tmpdir(), 'd88bench-'));
spawnSync(program('make_images'), ['web', scratch]);
spawnSync(program('make_images'), ['flux-bench', scratch]);
const scp = join(scratch, '2dd.scp');
const huge = join(scratch, 'huge.d88');
copyFileSync(join(scratch, 'program.d88'), huge);
truncateSync(huge, 2 ** 30);
const IMAGES = [
  { name: 'the program disk (366 KB)', path: join(scratch, 'program.d88'), runs: 15 },
  { name: '64 disks, the known one last (97 MB)', path: join(scratch, 'big64.d88'), runs: 5, big: true },
  { name: 'a program disk, then holes to 1 GB', path: huge, runs: 5, big: true },
];
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The median time of `runs` native processes of `name` with `args`, each in
// a new folder.
function nativeMedian(name, args, runs) {
  const times = [];
  for (let i = 0; i < runs; ++i) {
    const folder = mkdtempSync(join(scratch, 'run-'));
    const start = process.hrtime.bigint();
    spawnSync(program(name), args, { cwd: folder });
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  return median(times);
}
console.log(`a native d88cut process on the program disk, median of 15: ${nativeMedian('d88cut', [IMAGES[0].path], 15).toFixed(2)} ms`);

const nativeScp = { cut: nativeMedian('d88cut', [scp], 7), conv: nativeMedian('d88conv', [scp, 'new.d88'], 7) };
const scpSize = `${(statSync(scp).size / 1e6).toFixed(1)} MB`;
console.log(`native on the SCP capture (${scpSize}), medians of 7: d88cut ${nativeScp.cut.toFixed(1)} ms, ` +
  `d88conv ${nativeScp.conv.toFixed(1)} ms`);

// The resident memory, in MiB, of the processes whose command line holds
// `marker`, or of `pid` and all its descendants.
function memoryOf({ marker, pid }) {
  const parents = new Map();
  const rss = new Map();
  for (const each of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const status = readFileSync(`/proc/${each}/status`, 'utf8');
      const cmdline = readFileSync(`/proc/${each}/cmdline`, 'utf8');
      parents.set(each, /PPid:\s+(\d+)/.exec(status)[1]);
      if (!marker || cmdline.includes(marker)) {
        rss.set(each, Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] || 0));
      }
    } catch {
      // gone meanwhile
    }
  }
  const within = (each) => {
    for (let at = each; at && at !== '0'; at = parents.get(at)) {
      if (at === String(pid)) {
        return true;
      }
    }
    return false;
  };
  let kib = 0;
  for (const [each, size] of rss) {
    if (marker || within(each)) {
      kib += size;
    }
  }
  return kib / 1024;
}

async function cut(page, path) {
  const before = await page.eval(() => window.d88page.settled.cut);
  await page.setFiles('#image', [path]);
  await page.waitFor((count) => window.d88page.settled.cut > count, before, 120000);
  return page.eval(() => ({ ...window.d88page.times, runs: window.d88page.cutRuns, fetches: window.d88page.cutFetches }));
}

// The floor, in the page: the stretches of the same file, chosen anew in a
// field of the benchmark's own (a File no worker has read yet, as the
// page's job had), read as the page's job read them, one fetch after the
// other.
async function floor(fetches) {
  const file = document.getElementById('floor-file').files[0];
  if (!window.floorWorker) {
    const source = `self.onmessage = async ({ data }) => {
      if (data.parts) { self.postMessage('got'); return; }
      try {
        for (const ranges of data.fetches) {
          await Promise.all(ranges.map(([, from, to]) => data.file.slice(from, to).arrayBuffer()));
        }
        self.postMessage('read');
      } catch (error) { self.postMessage('page'); }
    };`;
    window.floorWorker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
  }
  const worker = window.floorWorker;
  const ask = (message, transfer = []) => new Promise((resolve) => {
    worker.onmessage = ({ data }) => resolve(data);
    worker.postMessage(message, transfer);
  });
  if (!window.floorByPage) {
    const start = performance.now();
    if (await ask({ file, fetches }) === 'read') {
      return performance.now() - start;
    }
    window.floorByPage = true;
  }
  const start = performance.now();
  for (const ranges of fetches) {
    const parts = await Promise.all(ranges.map(([, from, to]) => file.slice(from, to).arrayBuffer()));
    await ask({ parts }, parts);
  }
  return performance.now() - start;
}

const ms = (value) => `${value.toFixed(1)} ms`;
for (const engine of ENGINES) {
  const browser = await launch(engine);
  const page = await browser.newPage();
  await page.goto(pathToFileURL(pagePath).href);
  await cut(page, IMAGES[0].path); // the worker started, the WebAssembly compiled
  await page.eval(() => {
    const field = document.createElement('input');
    field.type = 'file';
    field.id = 'floor-file';
    document.body.append(field);
  });
  const whose = engine === 'webkit' ? { pid: browser.pid } : { marker: `playwright_${engine}dev_profile` };
  for (const image of IMAGES) {
    const files = [];
    const everything = [];
    const floors = [];
    let runs = 0;
    let fetched = 0;
    let grew = 0;
    for (let i = 0; i < image.runs; ++i) {
      let peak = 0;
      const base = image.big ? memoryOf(whose) : 0;
      const sampler = image.big ? setInterval(() => {
        peak = Math.max(peak, memoryOf(whose) - base);
      }, 20) : null;
      const got = await cut(page, image.path);
      clearInterval(sampler);
      grew = Math.max(grew, peak);
      files.push(got.files);
      everything.push(got.everything);
      runs = got.runs;
      fetched = got.fetches.flat().reduce((sum, [, from, to]) => sum + to - from, 0);
      await page.setFiles('#floor-file', [image.path]);
      floors.push(await page.eval(floor, got.fetches));
    }
    const ratio = median(files) / median(floors);
    console.log(`${engine}, ${image.name}: to the files and zip ${ms(median(files))} against a floor of ` +
      `${ms(median(floors))}: ${ratio.toFixed(2)} x; to everything shown ${ms(median(everything))}; ` +
      `d88cut ran ${runs} time${runs === 1 ? '' : 's'} over ${(fetched / 2 ** 20).toFixed(1)} MiB fetched` +
      (image.big ? `; the browser's memory grew by ${grew.toFixed(1)} MiB at its peak` : ''));
  }
  // The capture: cut (d88cut decodes it), then converted (d88conv decodes
  // it again, from the chunks the cut's jobs kept), each time chosen anew.
  const cuts = [];
  const converts = [];
  let scpRuns = 0;
  for (let i = 0; i < 5; ++i) {
    const got = await cut(page, scp);
    cuts.push(got.files);
    scpRuns = got.runs;
    const before = await page.eval(() => window.d88page.settled.convert);
    await page.eval(() => document.getElementById('convert-run').click());
    await page.waitFor((count) => window.d88page.settled.convert > count, before, 120000);
    converts.push(await page.eval(() => window.d88page.times.convert));
  }
  console.log(`${engine}, a 3-revolution SCP of a 2DD disk (${scpSize}), medians of 5: to d88cut's verdict ` +
    `${ms(median(cuts))} against native d88cut's ${ms(nativeScp.cut)}: ${(median(cuts) / nativeScp.cut).toFixed(2)} x ` +
    `(d88cut ran ${scpRuns} time${scpRuns === 1 ? '' : 's'}); Convert to D88 ${ms(median(converts))} against native ` +
    `d88conv's ${ms(nativeScp.conv)}: ${(median(converts) / nativeScp.conv).toFixed(2)} x`);
  await browser.close();
}

const bytes = readFileSync(pagePath);
console.log(`the page: ${bytes.length} bytes, ${gzipSync(bytes, { level: 9 }).length} gzip-compressed`);
rmSync(scratch, { recursive: true, force: true });
