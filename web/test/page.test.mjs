// The page in a real browser, beside the native programs: for every kind of
// image, the page and a fresh native d88cut give the same files, the same
// lines and the same status; d88put in the page gives native d88put's
// image or its refusal; the disk picture marks what d88info says; nothing
// is requested from anywhere. d88info --json is checked against the text
// listing. Run by web/test/run.cmake, which sets D88_PAGE and D88_NATIVE.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, mkdirSync, copyFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');
const fflate = require('fflate');

const pagePath = process.env.D88_PAGE;
const native = process.env.D88_NATIVE;
// Each program is built in the folder of its own code.
const program = (name) => join(native, { d88cut: 'tool', d88put: 'put', d88info: 'info' }[name], name);
const shiftJis = new TextDecoder('shift_jis');
const scratch = mkdtempSync(join(tmpdir(), 'd88page-'));
const images = join(scratch, 'images');
mkdirSync(images);
assert.equal(spawnSync(join(native, 'tests', 'make_web_images'), [images]).status, 0);

// What a fresh native run gives, in a folder of its own.
function runNative(name, args, files = {}) {
  const folder = mkdtempSync(join(scratch, 'native-'));
  for (const [file, bytes] of Object.entries(files)) {
    writeFileSync(join(folder, file), bytes);
  }
  const run = spawnSync(program(name), args, { cwd: folder, stdio: ['ignore', 'pipe', 'pipe'] });
  const written = {};
  for (const file of readdirSync(folder).sort()) {
    if (!(file in files)) {
      written[file] = new Uint8Array(readFileSync(join(folder, file)));
    }
  }
  return { status: run.status, out: shiftJis.decode(run.stdout), err: shiftJis.decode(run.stderr), files: written, folder };
}

let browser;
let context;
let page;
const requests = [];

before(async () => {
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  context = await browser.newContext({ locale: 'en-US', acceptDownloads: true, viewport: { width: 1000, height: 900 } });
  context.on('request', (request) => requests.push(request.url()));
  await freshPage();
});

// A page of its own for each test, and for each download: a browser holds
// back a page's downloads after the first few.
async function freshPage() {
  await page?.close();
  page = await context.newPage();
  await page.goto(pathToFileURL(pagePath).href);
}

after(async () => {
  await browser?.close();
  rmSync(scratch, { recursive: true, force: true });
});

async function cutInPage(imagePath) {
  const before = Number((await page.getAttribute('body', 'data-cuts')) || 0);
  await page.setInputFiles('#image', imagePath);
  await page.waitForFunction((count) => Number(document.body.dataset.cuts || 0) > count, before);
  const files = await page.evaluate(async () => {
    const found = {};
    for (const link of document.querySelectorAll('#files a.file')) {
      link.focus(); // as a person about to use it
      found[link.textContent] = Array.from(new Uint8Array(await (await fetch(link.href)).arrayBuffer()));
    }
    return found;
  });
  return {
    status: Number(await page.getAttribute('#status', 'data-status')),
    out: await page.textContent('#report'),
    err: await page.textContent('#problems'),
    verdict: await page.textContent('#verdict'),
    files: Object.fromEntries(Object.entries(files).map(([name, bytes]) => [name, new Uint8Array(bytes)])),
  };
}

async function download(selector) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
  return { name: file.suggestedFilename(), bytes: new Uint8Array(readFileSync(await file.path())) };
}

const TABLE = [
  { image: 'program.d88', status: 0, verdict: '' },
  { image: 'user.d88', status: 0, verdict: '' },
  { image: 'multi.d88', status: 0, verdict: '' },
  { image: 'truncated.d88', status: 2, verdict: '' },
  { image: 'worn.d88', status: 0, verdict: '' },
  { image: 'noknown.d88', status: 0, verdict: 'This image holds no program disk or user disk, so there is nothing to cut. The listing below tells what it holds.' },
  { image: 'notd88.bin', status: 0, verdict: 'This file does not look like a D88 disk image.' },
];

test('the page cuts every image as a fresh native d88cut does, one image after another', async () => {
  for (const row of TABLE) {
    const path = join(images, row.image);
    const expected = runNative('d88cut', [path]);
    const got = await cutInPage(path);
    assert.equal(got.status, expected.status, row.image);
    assert.equal(got.status, row.status, row.image);
    assert.equal(got.out, expected.out, row.image);
    assert.equal(got.err, expected.err, row.image);
    assert.equal(got.verdict, row.verdict, row.image);
    assert.deepEqual(got.files, expected.files, row.image);
    if (Object.keys(expected.files).length > 0) {
      const zip = await page.evaluate(async () => {
        const link = document.getElementById('zip');
        link.focus();
        return Array.from(new Uint8Array(await (await fetch(link.href)).arrayBuffer()));
      });
      assert.deepEqual({ ...fflate.unzipSync(new Uint8Array(zip)) }, expected.files, row.image);
    }
  }
});

test('each file downloads with its name and bytes', async () => {
  const path = join(images, 'program.d88');
  const expected = runNative('d88cut', [path]);
  for (const [index, name] of Object.keys(expected.files).entries()) {
    await freshPage();
    await cutInPage(path);
    const file = await download(`#files li:nth-child(${index + 1}) a.file`);
    assert.equal(file.name, name);
    assert.deepEqual(file.bytes, expected.files[name]);
  }
  await freshPage();
  await cutInPage(path);
  const zip = await download('#zip');
  assert.equal(zip.name, 'd88cut-files.zip');
  assert.deepEqual({ ...fflate.unzipSync(zip.bytes) }, expected.files);
});

async function putInPage(imagePath, filePaths) {
  const before = Number((await page.getAttribute('body', 'data-puts')) || 0);
  await page.setInputFiles('#put-image', imagePath);
  await page.setInputFiles('#put-files', filePaths);
  await page.click('#put-run');
  await page.waitForFunction((count) => Number(document.body.dataset.puts || 0) > count, before);
  return {
    status: Number(await page.getAttribute('#put-status', 'data-status')),
    out: await page.textContent('#put-report'),
    err: await page.textContent('#put-problems'),
  };
}

test('d88put in the page gives the image native d88put gives, or its refusal', async () => {
  await freshPage();
  const image = join(images, 'program.d88');
  const cut = runNative('d88cut', [image]);
  const edited = { ...cut.files, MA004: cut.files.MA004.map((byte) => byte ^ 0xff) };
  const folder = mkdtempSync(join(scratch, 'edited-'));
  for (const [name, bytes] of Object.entries(edited)) {
    writeFileSync(join(folder, name), bytes);
  }
  const expected = runNative('d88put', [image, 'new.d88'], edited);
  assert.equal(expected.status, 0);

  // The files one by one, then as one zip.
  const zipPath = join(scratch, 'edited.zip');
  writeFileSync(zipPath, fflate.zipSync(edited));
  for (const files of [Object.keys(edited).map((name) => join(folder, name)), [zipPath]]) {
    const got = await putInPage(image, files);
    assert.equal(got.status, 0);
    assert.equal(got.out, expected.out);
    assert.equal(got.err, '');
    const made = await download('#put-download');
    assert.equal(made.name, 'program-edited.d88');
    assert.deepEqual(made.bytes, expected.files['new.d88']);
  }

  // A file of the wrong size: d88put's own refusal.
  const short = { ...edited, MB001: edited.MB001.slice(1) };
  writeFileSync(join(folder, 'MB001'), short.MB001);
  const refused = runNative('d88put', [image, 'new.d88'], short);
  assert.equal(refused.status, 2);
  const got = await putInPage(image, Object.keys(short).map((name) => join(folder, name)));
  assert.equal(got.status, 2);
  assert.equal(got.err, refused.err);
  assert.equal(await page.isHidden('#put-download'), true);
});

function listing(path) {
  return runNative('d88info', [path]).out;
}
function json(path) {
  const run = runNative('d88info', ['--json', path]);
  assert.equal(run.status, 0);
  return JSON.parse(run.out);
}

test('d88info --json tells what the text listing tells', () => {
  for (const row of TABLE) {
    const path = join(images, row.image);
    const text = listing(path).split('\n');
    const doc = json(path);
    assert.equal(doc.size, readFileSync(path).length);
    if (!doc.looksLikeD88) {
      assert.deepEqual(text, [`${path}: ${doc.size} bytes, not a D88 image: ${doc.notD88}`, '']);
      continue;
    }
    assert.equal(text[0], `${path}: ${doc.size} bytes, ${doc.disks.length} disk${doc.disks.length === 1 ? '' : 's'}`);
    for (const disk of doc.disks) {
      const line = text.find((each) => each.startsWith(`disk ${disk.index}: `));
      assert.ok(line.includes(`offset ${disk.offset}, size ${disk.size}`), line);
      assert.ok(line.includes(`${disk.kind} disk`), line);
      for (const track of disk.tracks) {
        const prefix = `disk ${disk.index} track ${track.track}: `;
        const trackLine = text.find((each) => each.startsWith(prefix));
        if (track.sameAs !== undefined) {
          assert.equal(trackLine, `${prefix}the same sectors as track ${track.sameAs}`);
        } else if (track.sectors) {
          assert.ok(trackLine.startsWith(`${prefix}${track.sectorCount} sectors`), trackLine);
          for (const sector of track.sectors.filter((each) => each.marks)) {
            const id = `C${sector.c} H${sector.h} R${sector.r} N${sector.n}`;
            assert.ok(text.includes(`disk ${disk.index} track ${track.track} sector ${id}: ${sector.marks}`), id);
          }
        }
      }
    }
    const warnings = text.filter((each) => each.includes(' warning: '));
    const where = (warning) => (warning.track === null ? ''
      : warning.lastTrack > warning.track ? ` tracks ${warning.track}-${warning.lastTrack}`
        : ` track ${warning.track}`);
    assert.deepEqual(warnings, doc.warnings.map((warning) =>
      `disk ${warning.disk}${where(warning)} warning: ${warning.text}`));
  }
});

test('the disk picture marks worn sectors where d88info says, and shows a missing sector as a gap', async () => {
  await freshPage();
  const worn = join(images, 'worn.d88');
  await cutInPage(worn);
  const wornCells = await page.$$eval('#picture .cell.worn', (cells) =>
    cells.map((cell) => `${cell.parentElement.dataset.track} ${cell.dataset.id}`));
  const doc = json(worn);
  const cutDisk = doc.disks[doc.knownDisk];
  const expected = cutDisk.tracks.flatMap((track) => (track.sectors || [])
    .filter((sector) => sector.worn)
    .map((sector) => `${track.track} C${sector.c} H${sector.h} R${sector.r} N${sector.n}`));
  assert.deepEqual(wornCells.sort(), expected.sort());
  assert.deepEqual(expected.sort(), ['26 C13 H0 R8 N1', '80 C40 H0 R2 N1']);
  for (const line of ['disk 0 track 26 sector C13 H0 R8 N1: data CRC error', 'disk 0 track 80 sector C40 H0 R2 N1: no data']) {
    assert.ok(listing(worn).split('\n').includes(line), line);
  }
  assert.equal(await page.$$eval('#picture .cell.deleted', (cells) => cells.length), 1);
  // The README's picture of the page.
  await page.evaluate(() => document.activeElement?.blur());
  await page.screenshot({ path: join(process.env.D88_NATIVE, '..', 'build-web', 'page.png'), fullPage: true });

  // Focusing a cell tells what it is (the mouse out of the way).
  await page.mouse.move(0, 0);
  await page.focus('#picture .row[data-track="26"] .cell:nth-of-type(8)');
  assert.equal(await page.textContent('#cell-info'), 'track 26, C13 H0 R8 N1, 256 bytes, data CRC error, MA004 512–768');

  await cutInPage(join(images, 'track80.d88'));
  const gaps = await page.$$eval('#picture .cell.gap', (cells) =>
    cells.map((cell) => `${cell.parentElement.dataset.track} ${cell.dataset.id} ${cell.dataset.file}`));
  assert.deepEqual(gaps, ['80 C40 H0 R1 N1 MB001', '80 C40 H0 R2 N1 MB001']);
});

test('keyboard, languages and a phone-sized screen', async () => {
  await page.goto(pathToFileURL(pagePath).href);
  const reached = [];
  for (let i = 0; i < 12; ++i) {
    await page.keyboard.press('Tab');
    reached.push(await page.evaluate(() => document.activeElement.id));
  }
  for (const id of ['language', 'image', 'put-image', 'put-files', 'put-run']) {
    assert.ok(reached.includes(id), `${id} is reached with Tab: ${reached}`);
  }
  await page.selectOption('#language', 'ja');
  assert.equal(await page.textContent('#cut-title'), 'イメージからファイルを切り出す');

  const japanese = await browser.newContext({ locale: 'ja-JP', viewport: { width: 375, height: 700 } });
  japanese.on('request', (request) => requests.push(request.url()));
  const phone = await japanese.newPage();
  await phone.goto(pathToFileURL(pagePath).href);
  assert.equal(await phone.textContent('#put-title'), '編集したファイルを書き戻す');
  await phone.setInputFiles('#image', join(images, 'program.d88'));
  await phone.waitForFunction(() => Number(document.body.dataset.cuts || 0) > 0);
  assert.ok(await phone.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth));
  await japanese.close();
});

test('nothing is requested but the page itself', () => {
  const elsewhere = requests.filter((url) => !url.startsWith('blob:') && url !== pathToFileURL(pagePath).href);
  assert.deepEqual(elsewhere, []);
});
