// The page in three browser engines, beside the native programs: for every
// kind of image, every format and every flux container, the page and a
// fresh native d88cut give the same files, the same lines and the same
// status, and its conversion the bytes d88conv writes; d88put and d88merge
// in the page give the native programs' images or their refusals, and
// d88merge's doubts and --prefer in words; the picture marks what d88info
// says, a capture's sectors with the revolutions that read them; and the faults a user meets (two choices at once, a bad
// zip, a sparse 3 GB image, drops on every box, the keyboard, the Japanese
// page) are met in words. The same table runs in Chromium, Firefox ESR and
// WebKitGTK. Run by web/test/run.cmake, which sets D88_PAGE and D88_NATIVE.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import {
  copyFileSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, symlinkSync, truncateSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { CHROMIUM_UNSTOPPABLE, ENGINES, available, launch } from './browsers.mjs';

const require = createRequire(import.meta.url);
const fflate = require('fflate');

const pagePath = process.env.D88_PAGE;
const pageUrl = pathToFileURL(pagePath).href;
const native = process.env.D88_NATIVE;
// A program of the native build, in its room's folder.
const folders = { d88cut: 'cut', d88put: 'put', d88info: 'info', d88merge: 'merge', d88conv: 'conv', make_images: 'testkit' };
const program = (name) => join(native, folders[name], name);
const shiftJis = new TextDecoder('shift_jis');
const scratch = mkdtempSync(join(tmpdir(), 'd88page-'));
const images = join(scratch, 'images');
assert.equal(spawnSync(program('make_images'), ['web', images]).status, 0);
// Every other format, whole and damaged, and the flux fuzzer's seeds (each
// a byte and a capture: no image the programs read).
for (const set of ['format-seeds', 'flux-seeds']) {
  assert.equal(spawnSync(program('make_images'), [set, join(images, set)]).status, 0);
}
const streamFiles = readdirSync(join(images, 'kryoflux')).sort().map((name) => join(images, 'kryoflux', name));
// A sparse 3 GB image and a sparse 100 MB one: a program disk, and then
// nothing but holes, which the programs never read.
copyFileSync(join(images, 'program.d88'), join(images, 'sparse3g.d88'));
truncateSync(join(images, 'sparse3g.d88'), 3 * 2 ** 30);
copyFileSync(join(images, 'program.d88'), join(images, 'big100.d88'));
truncateSync(join(images, 'big100.d88'), 100 * 2 ** 20);
// Names beyond ASCII, as a Japanese user's files have them.
copyFileSync(join(images, 'program.d88'), join(images, 'ゲーム集.d88'));
copyFileSync(join(images, 'noknown.d88'), join(images, 'ディスク.d88'));

after(() => rmSync(scratch, { recursive: true, force: true }));

// What a fresh native run gives, in a folder of its own that holds the
// images under their own names, as the page's jobs do.
function runNative(name, args, { files = {}, links = [] } = {}) {
  const folder = mkdtempSync(join(scratch, 'native-'));
  for (const [file, bytes] of Object.entries(files)) {
    writeFileSync(join(folder, file), bytes);
  }
  for (const path of links) {
    symlinkSync(path, join(folder, basename(path)));
  }
  const run = spawnSync(program(name), args, { cwd: folder, stdio: ['ignore', 'pipe', 'pipe'] });
  const written = {};
  for (const file of readdirSync(folder).sort()) {
    if (!(file in files) && !links.some((path) => basename(path) === file)) {
      written[file] = new Uint8Array(readFileSync(join(folder, file)));
    }
  }
  return { status: run.status, out: shiftJis.decode(run.stdout), err: shiftJis.decode(run.stderr), files: written, folder };
}

function json(path, extra = []) {
  const run = spawnSync(program('d88info'), ['--json', ...extra, path]);
  assert.equal(run.status, 0);
  return JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(run.stdout));
}

const commas = (value) => String(value).replace(/\B(?=(\d{3})+$)/g, ',');
const sizeOf = (path) => commas(statSync(path).size);
const bytesOf = (object) => Object.fromEntries(Object.entries(object).map(([name, bytes]) => [name, new Uint8Array(bytes)]));

// ---- What the page shows, read in the page

// The bytes a download link gives, as a user who presses it gets them.
async function linkBytes(selector) {
  const link = document.querySelector(selector);
  link.dispatchEvent(new FocusEvent('focusin', { bubbles: true }));
  return Array.from(new Uint8Array(await (await fetch(link.href)).arrayBuffer()));
}

// The cut's state: its words, its files with their bytes, the zip's name
// and bytes, the picture's cells as their words name them.
async function cutState() {
  const $ = (id) => document.getElementById(id);
  const bytesOf = async (link) => {
    link.dispatchEvent(new FocusEvent('focusin', { bubbles: true }));
    return Array.from(new Uint8Array(await (await fetch(link.href)).arrayBuffer()));
  };
  // A cell pointed at: its track, its ID and its file, as its words say.
  const told = (cell) => {
    cell.dispatchEvent(new PointerEvent('pointerover', { bubbles: true }));
    const words = $('cell-info').textContent;
    const parts = words.split(', ');
    return { name: `${/^track (\d+)/.exec(words)[1]} ${/C\d+ H\d+ R\d+ N\d+/.exec(words)[0]}`, file: parts[parts.length - 1].split(' ')[0] };
  };
  // As pairs: WebDriver keeps the order of a list, not of an object's keys.
  const files = [];
  for (const link of document.querySelectorAll('#files a.file')) {
    files.push([link.textContent, await bytesOf(link)]);
  }
  const zip = $('zip');
  return {
    chosen: $('chosen').textContent,
    verdict: $('verdict').textContent,
    status: String(window.d88page.status.cut),
    out: $('report').textContent,
    err: $('problems').textContent,
    files,
    zipName: zip.hidden ? '' : zip.download,
    zip: zip.hidden ? [] : await bytesOf(zip),
    notes: [...document.querySelectorAll('#files .zeros')].map((note) => note.parentElement.querySelector('a').textContent),
    wornNotes: [...document.querySelectorAll('#files .worn-note')].map((note) => note.parentElement.querySelector('a').textContent),
    recognised: $('recognised').textContent,
    listing: $('listing').textContent,
    disk: $('disk').value,
    cells: document.querySelectorAll('#picture .cell').length,
    worn: [...document.querySelectorAll('#picture .cell.worn')].map((cell) => told(cell).name),
    gaps: [...document.querySelectorAll('#picture .cell.gap')].map((cell) => `${told(cell).name} ${told(cell).file}`),
    deleted: document.querySelectorAll('#picture .cell.deleted').length,
  };
}

const settled = (section) => page => page.eval((name) => window.d88page.settled[name], section);

// A cut of the image at `path`, or of the files at the paths of a list,
// chosen together.
async function cutInPage(page, path) {
  const before = await settled('cut')(page);
  await page.setFiles('#image', Array.isArray(path) ? path : [path]);
  await page.waitFor((count) => window.d88page.settled.cut > count, before, 60000);
  const state = await page.eval(cutState);
  return { ...state, files: bytesOf(Object.fromEntries(state.files)), zip: new Uint8Array(state.zip) };
}

// What a section that makes an image shows: its status, words, lines and
// the name of its download, and that download's bytes.
async function madeInPage(page, section) {
  const got = await page.eval((name) => {
    const $ = (id) => document.getElementById(id);
    const link = $(name + '-download');
    return { status: String(window.d88page.status[name]), words: $(name + '-status').textContent,
      out: $(name + '-report').textContent, err: $(name + '-problems').textContent, name: link.hidden ? '' : link.download };
  }, section);
  return { ...got, made: got.name ? new Uint8Array(await page.eval(linkBytes, `#${section}-download`)) : null };
}

// Convert to D88 of the image the cut shows.
async function convertInPage(page) {
  const before = await settled('convert')(page);
  await page.eval(() => document.getElementById('convert-run').click());
  await page.waitFor((count) => window.d88page.settled.convert > count, before, 60000);
  return madeInPage(page, 'convert');
}

// d88merge of the dumps at `paths`, or run again by `again`.
async function mergeInPage(page, paths, again = null) {
  const before = await settled('merge')(page);
  if (again) {
    await page.eval(again);
  } else {
    await page.setFiles('#merge-dumps', paths);
    await page.eval(() => document.getElementById('merge-run').click());
  }
  await page.waitFor((count) => window.d88page.settled.merge > count, before, 60000);
  return madeInPage(page, 'merge');
}

async function putInPage(page, imagePath, filePaths) {
  const before = await settled('put')(page);
  await page.setFiles('#put-image', [imagePath]);
  await page.setFiles('#put-files', filePaths);
  await page.eval(() => document.getElementById('put-run').click());
  await page.waitFor((count) => window.d88page.settled.put > count, before);
  const got = await page.eval(() => {
    const $ = (id) => document.getElementById(id);
    const link = $('put-download');
    return { status: String(window.d88page.status.put), words: $('put-status').textContent,
      out: $('put-report').textContent, err: $('put-problems').textContent, name: link.hidden ? '' : link.download };
  });
  return { ...got, made: got.name ? await page.eval(linkBytes, '#put-download') : [] };
}

// A drop onto the element `selector` of files made in the page from bytes.
function dropFiles([selector, files]) {
  const transfer = new DataTransfer();
  for (const [name, base64] of files) {
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) {
      bytes[i] = text.charCodeAt(i);
    }
    transfer.items.add(new File([bytes], name));
  }
  const target = document.querySelector(selector);
  for (const type of ['dragenter', 'dragover', 'drop']) {
    target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
  }
}

// A file for dropFiles, its bytes as base64: few characters to carry.
const fileArg = (path) => [basename(path), readFileSync(path).toString('base64')];

const NOT_AN_IMAGE = 'This file is no disk image the programs read, so nothing was cut: the line below says what they read.';
const NO_KNOWN = 'This image holds no program disk or user disk, so nothing was cut. The picture and the listing tell what it holds.';
// d88cut's own line, as it names the disk it recognised.
const PROGRAM_DISK = 'a program disk: PROGRAM DISKを認識しました.';
const USER_DISK = 'a user disk: COURSE DATA DISK(USER DISK)を認識しました.';
const TABLE = [
  { image: 'program.d88', status: 0, verdict: 'Done: every file was cut whole from the image.', recognised: `disk 0, ${PROGRAM_DISK}` },
  { image: 'user.d88', status: 0, verdict: 'Done: every file was cut whole from the image.', recognised: `disk 0, ${USER_DISK}` },
  { image: 'multi.d88', status: 0, verdict: 'Done: every file was cut whole from the image.', disk: '1', recognised: `disk 1, ${USER_DISK}` },
  { image: 'truncated.d88', status: 2, verdict: 'Some files are incomplete or could not be written: see the lines in red.',
    notes: ['MA006', 'MA007', 'MA008', 'MA009', 'MA010', 'MA011', 'MA012', 'MA013'] },
  { image: 'worn.d88', status: 0, worn: ['MA004', 'MB001'],
    verdict: 'Every file was cut, but these may hold wrong bytes, as the dump marked sectors of theirs with an error status: MA004, MB001.' },
  // No command in a message: a browser has no prompt to type it at.
  { image: 'noknown.d88', status: 0, verdict: NO_KNOWN, err: 'd88cut: noknown.d88 holds no program disk or user disk: nothing cut\n' },
  { image: 'notd88.bin', status: 0, verdict: NOT_AN_IMAGE },
  { image: 'track80.d88', status: 2, verdict: 'Some files are incomplete or could not be written: see the lines in red.',
    notes: ['MB001'] },
  { image: 'disk64.d88', status: 0, verdict: 'Done: every file was cut whole from the image.', disk: '63', recognised: `disk 63, ${PROGRAM_DISK}` },
  { image: 'sparse3g.d88', status: 0, verdict: 'Done: every file was cut whole from the image.' },
  // Track 26 without its sector R 8: the run of the MA files stops there.
  { image: 'missing.d88', status: 2, verdict: 'Some files are incomplete or could not be written: see the lines in red.',
    notes: ['MA004', 'MA005', 'MA006', 'MA007', 'MA008', 'MA009', 'MA010', 'MA011', 'MA012', 'MA013'] },
  // 97 MB: 63 disks of nine 1,024-byte sectors to a track, then the known one.
  { image: 'big64.d88', status: 0, verdict: 'Done: every file was cut whole from the image.', disk: '63',
    recognised: `disk 63, ${PROGRAM_DISK}` },
];

// d88cut's line of a disk it holds none of, without the command the page
// leaves out.
const withoutCommand = (text) => text.replace(/ \(d88info .+ shows what it holds\)$/gm, '');
const WORN_MA004 = 'Every file was cut, but these may hold wrong bytes, as the dump marked sectors of theirs with an error status: MA004.';
// Every other format, the page's captures in each container (a KryoFlux
// set chosen as its files), and files of the flux containers' names that
// hold no capture: `image` the name the programs are given, `paths` what
// is chosen.
const FORMATS = [
  ...readdirSync(join(images, 'format-seeds')).sort().map((name) => ({ image: name, paths: [join(images, 'format-seeds', name)] })),
  ...readdirSync(join(images, 'flux-seeds')).sort().map((name) => ({ image: name, paths: [join(images, 'flux-seeds', name)] })),
  ...['program.scp', 'program.hfe', 'program-v3.hfe'].map((name) => ({ image: name, paths: [join(images, name)], verdict: WORN_MA004 })),
  { image: 'track00.0.raw', paths: streamFiles, verdict: WORN_MA004, chosen: `track00.0.raw: ${streamFiles.length} files` },
];

// The D88 the page converts `name` to.
const convertedName = (name) => (/\.d88$/i.test(name) ? name.replace(/\.[^.]*$/, '-converted.d88') : name.replace(/\.[^.]*$/, '') + '.d88');

for (const engine of (process.env.D88_ENGINES || ENGINES.join(',')).split(',')) {
  describe(engine, () => {
    let browser;
    let page;
    before(async () => {
      assert.ok(available(engine), `${engine} is not on this machine`);
      browser = await launch(engine);
      page = await browser.newPage();
      await page.goto(pageUrl);
    });
    after(async () => {
      await browser?.close();
    });
    test('every image is cut as a fresh native d88cut cuts it, one after another in one page', async () => {
      for (const row of TABLE) {
        const path = join(images, row.image);
        const expected = runNative('d88cut', [row.image], { links: [path] });
        const got = await cutInPage(page, path);
        assert.equal(got.chosen, `${row.image}, ${sizeOf(path)} bytes`, row.image);
        assert.equal(Number(got.status), expected.status, row.image);
        assert.equal(expected.status, row.status, row.image);
        assert.equal(got.verdict, row.verdict, row.image);
        assert.equal(got.out, expected.out, row.image);
        assert.equal(got.err, row.err || expected.err, row.image);
        assert.deepEqual(got.files, expected.files, row.image);
        // In the order d88cut wrote them.
        assert.deepEqual(Object.keys(got.files), expected.out.split('\n').filter((line) => line.startsWith('cutting ... '))
          .map((line) => line.slice(12)).filter((name) => name in expected.files), row.image);
        assert.deepEqual(got.notes, row.notes || [], row.image);
        assert.deepEqual(got.wornNotes, row.worn || [], row.image);
        if (row.recognised || Object.keys(expected.files).length === 0) {
          assert.equal(got.recognised, row.recognised ? `d88cut recognised ${row.recognised}` : '', row.image);
        }
        if (Object.keys(expected.files).length > 0) {
          assert.equal(got.zipName, row.image.replace(/\.[^.]*$/, '') + '-files.zip', row.image);
          assert.deepEqual({ ...fflate.unzipSync(got.zip) }, expected.files, row.image);
        }
        // The listing, made when it is opened, names the image by its own
        // name, as d88info does.
        await page.eval(() => {
          document.getElementById('listing-box').open = true;
        });
        await page.waitFor(() => document.getElementById('listing').textContent !== '');
        assert.equal(await page.eval(() => document.getElementById('listing').textContent),
          runNative('d88info', [row.image], { links: [path] }).out, row.image);
        await page.eval(() => {
          document.getElementById('listing-box').open = false;
        });
        const doc = json(path);
        if (doc.looksLikeD88 && doc.disks.length > 0) {
          assert.equal(got.disk, row.disk || String(Math.max(doc.knownDisk, 0)), row.image);
          assert.ok(got.cells > 0, `${row.image} has a picture`);
        }
      }
    });

    test('every format and capture is cut as native d88cut cuts it, and converted as d88conv converts it', async () => {
      for (const row of FORMATS) {
        const links = row.paths;
        const size = row.paths.reduce((sum, path) => sum + statSync(path).size, 0);
        const expected = runNative('d88cut', [row.image], { links });
        const got = await cutInPage(page, row.paths.length === 1 ? row.paths[0] : row.paths);
        assert.equal(got.chosen, row.chosen ? `${row.chosen}, ${commas(size)} bytes` : `${row.image}, ${commas(size)} bytes`, row.image);
        assert.equal(Number(got.status), expected.status, row.image);
        assert.equal(got.out, expected.out, row.image);
        assert.equal(got.err, withoutCommand(expected.err), row.image);
        assert.deepEqual(got.files, expected.files, row.image);
        const notAnImage = / not a disk image the programs read, /.test(expected.err);
        assert.equal(got.verdict, row.verdict || (notAnImage ? NOT_AN_IMAGE : NO_KNOWN), row.image);
        const doc = json(row.paths.length === 1 ? row.paths[0] : dirname(row.paths[0]));
        // Where the image keeps no read status, the picture says that it
        // can show no sector worn.
        const note = await page.eval(() => document.getElementById('look-note').textContent);
        assert.equal(note, doc.keepsReadStatus === false
          ? `A ${doc.format} image keeps no read status: no sector of it can be shown as dumped with an error status.` : '', row.image);
        await page.eval(() => {
          document.getElementById('listing-box').open = true;
        });
        await page.waitFor(() => document.getElementById('listing').textContent !== '');
        assert.equal(await page.eval(() => document.getElementById('listing').textContent),
          runNative('d88info', [row.image], { links }).out, row.image);
        await page.eval(() => {
          document.getElementById('listing-box').open = false;
        });

        const newName = convertedName(row.image);
        const native = runNative('d88conv', [row.image, newName], { links });
        const converted = await convertInPage(page);
        assert.equal(converted.status, String(native.status), row.image);
        assert.equal(converted.out, native.out, row.image);
        assert.equal(converted.err, native.err, row.image);
        if (native.status === 0) {
          assert.equal(converted.words, 'Converted: the D88 holds what the programs read of the image.', row.image);
          assert.equal(converted.name, newName, row.image);
          assert.deepEqual(converted.made, native.files[newName], row.image);
        } else {
          // A file that is no image: refused in words, nothing to download.
          assert.equal(native.status, 1, row.image);
          assert.equal(converted.words, 'Not converted: the image could not be read, or is no disk image the programs read; ' +
            'the line below says why.', row.image);
          assert.equal(converted.name, '', row.image);
        }
      }
    });

    test('a KryoFlux set dropped as its files is one capture, cut as its folder is natively', async () => {
      const expected = runNative('d88cut', ['kryoflux'], { links: [join(images, 'kryoflux')] });
      assert.equal(Object.keys(expected.files).length, 15);
      const before = await settled('cut')(page);
      await page.eval(dropFiles, ['[data-zone="cut"]', streamFiles.map(fileArg)]);
      await page.waitFor((count) => window.d88page.settled.cut > count, before, 60000);
      const got = await page.eval(cutState);
      assert.equal(got.status, '0');
      assert.equal(got.out, expected.out);
      assert.equal(got.err, expected.err);
      assert.deepEqual(bytesOf(Object.fromEntries(got.files)), expected.files);
      assert.deepEqual(got.worn, ['26 C13 H0 R8 N1']);
      // The field shows the files dropped.
      assert.equal(await page.eval(() => document.getElementById('image').files.length), streamFiles.length);
    });

    test('a capture\'s sector tells the revolutions that read it good, or that none did and its bits were voted', async () => {
      await cutInPage(page, join(images, 'program.scp'));
      const told = await page.eval(() => Object.fromEntries(['26 C13 H0 R8 N1', '27 C13 H1 R3 N1', '27 C13 H1 R4 N1'].map((name) => {
        const cells = [...document.querySelectorAll('#picture .cell')];
        for (const cell of cells) {
          cell.dispatchEvent(new PointerEvent('pointerover', { bubbles: true }));
          const words = document.getElementById('cell-info').textContent;
          const [track, id] = name.split(' ', 2);
          if (words.startsWith(`track ${track} `) && words.includes(`, ${name.slice(track.length + 1)}, `)) {
            return [name, words.replace(/^track \d+ \(cylinder \d+, side \d\), /, '')];
          }
        }
        return [name, null];
      })));
      assert.deepEqual(told, {
        '26 C13 H0 R8 N1': 'C13 H0 R8 N1, 256 bytes, data CRC error, bad in every one of 3 revolutions: its bits are those most ' +
          'reads agree on, MA004, 256 bytes at 512',
        '27 C13 H1 R3 N1': 'C13 H1 R3 N1, 256 bytes, read good in revolutions 2 and 3 of 3, MA005, 256 bytes at 1536',
        '27 C13 H1 R4 N1': 'C13 H1 R4 N1, 256 bytes, read good in revolutions 1, 2 and 3 of 3, MA006, 256 bytes at 0',
      });
    });

    test('d88merge\'s unproven sectors and clean copies that differ are told, --prefer chosen in the page, as native', async () => {
      const worn = join(images, 'worn.d88');
      const again = join(scratch, 'again.d88');
      copyFileSync(worn, again);
      // Worn in both dumps: written, status 3, with the sectors no dump proves.
      // Under the name the page gives the new image, which its lines name.
      let expected = runNative('d88merge', ['-o', 'worn-merged.d88', 'worn.d88', 'again.d88'], { links: [worn, again] });
      assert.equal(expected.status, 3);
      let got = await mergeInPage(page, [worn, again]);
      assert.equal(got.status, '3');
      assert.equal(got.words, 'The new image is written, with 2 sectors that no dump proves (unverified, suspect or chosen by ' +
        '--prefer): the lines below name them and the tracks worth dumping again. You can download it, or cut it.');
      assert.equal(got.out, expected.out);
      assert.match(got.out, /^d88merge: dump tracks 26, 80 again$/m);
      assert.deepEqual(got.made, expected.files['worn-merged.d88']);
      // Offered for cutting: the cut of the merged image, as native.
      const merged = join(scratch, 'worn-merged.d88');
      writeFileSync(merged, expected.files['worn-merged.d88']);
      const cut = runNative('d88cut', ['worn-merged.d88'], { links: [merged] });
      const before = await settled('cut')(page);
      await page.eval(() => document.getElementById('merge-cut').click());
      await page.waitFor((count) => window.d88page.settled.cut > count, before, 60000);
      const shown = await page.eval(cutState);
      assert.equal(shown.chosen, `worn-merged.d88, ${sizeOf(merged)} bytes`);
      assert.equal(shown.out, cut.out);
      assert.deepEqual(bytesOf(Object.fromEntries(shown.files)), cut.files);

      // Clean copies that differ: nothing written; the page offers the
      // choice of the dump that wins, and runs d88merge --prefer with it.
      const program = join(images, 'program.d88');
      expected = runNative('d88merge', ['-o', 'program-merged.d88', 'program.d88', 'worn.d88'], { links: [program, worn] });
      assert.equal(expected.status, 2);
      got = await mergeInPage(page, [program, worn]);
      assert.equal(got.status, '2');
      assert.equal(got.err, expected.err);
      assert.equal(got.words, 'Nothing was made: 1 sector was read clean by several dumps, with different bytes. ' +
        'Choose the dump whose copy wins, and merge again.');
      assert.equal(got.made, null);
      assert.deepEqual(await page.eval(() => [...document.querySelectorAll('#merge-prefer option')].map((option) => option.textContent)),
        ['dump 1: program.d88', 'dump 2: worn.d88']);
      expected = runNative('d88merge', ['--prefer', '2', '-o', 'program-merged.d88', 'program.d88', 'worn.d88'], { links: [program, worn] });
      assert.equal(expected.status, 3);
      got = await mergeInPage(page, null, () => {
        document.getElementById('merge-prefer').value = '2';
        document.getElementById('merge-again').click();
      });
      assert.equal(got.status, '3');
      assert.equal(got.out, expected.out);
      assert.match(got.words, /^The new image is written, with 1 sector that no dump proves /);
      assert.deepEqual(got.made, expected.files['program-merged.d88']);
      assert.ok(await page.eval(() => document.getElementById('merge-prefer-box').hidden));
    });

    test('the picture marks worn, deleted and missing sectors, and tells what a cell is', async () => {
      const worn = join(images, 'worn.d88');
      const got = await cutInPage(page, worn);
      const doc = json(worn);
      const cutDisk = doc.disks[doc.knownDisk];
      const expected = cutDisk.tracks.flatMap((track) => (track.sectors || [])
        .filter((sector) => sector.worn)
        .map((sector) => `${track.track} C${sector.c} H${sector.h} R${sector.r} N${sector.n}`));
      assert.deepEqual(got.worn.sort(), expected.sort());
      assert.deepEqual(expected.sort(), ['26 C13 H0 R8 N1', '80 C40 H0 R2 N1']);
      assert.equal(got.deleted, 1);
      // One tab stop; the arrow keys move inside, and the details follow.
      const cell = await page.eval(() => {
        const first = document.querySelector('#picture .cell[tabindex="0"]');
        first.focus();
        return document.querySelectorAll('#picture .cell[tabindex="0"]').length;
      });
      assert.equal(cell, 1);
      await page.press('ArrowDown');
      await page.press('ArrowRight');
      const info = await page.eval(() => [document.activeElement.getAttribute('aria-label'), document.getElementById('cell-info').textContent]);
      assert.deepEqual(info, Array(2).fill('track 2 (cylinder 1, side 0), C1 H0 R2 N1, 256 bytes, no file'));
      // A drop on another box draws nothing of the picture again: the
      // focused cell is the same cell, still focused.
      await page.eval(() => {
        window.testsFocusedCell = document.activeElement;
      });
      await page.eval(dropFiles, ['[data-zone="put-image"]', [fileArg(join(images, 'user.d88'))]]);
      assert.ok(await page.eval(() => document.activeElement === window.testsFocusedCell && window.testsFocusedCell.isConnected));
      await page.eval(() => document.querySelector('#picture .cell.worn').focus());
      assert.equal(await page.eval(() => document.getElementById('cell-info').textContent),
        'track 26 (cylinder 13, side 0), C13 H0 R8 N1, 256 bytes, data CRC error, MA004, 256 bytes at 512');

      const gaps = (await cutInPage(page, join(images, 'track80.d88'))).gaps;
      assert.deepEqual(gaps, ['80 C40 H0 R1 N1 MB001', '80 C40 H0 R2 N1 MB001']);
    });

    test('two images chosen at once: the last one chosen is the one shown', async () => {
      const before = await settled('cut')(page);
      await page.setFiles('#image', [join(images, 'big100.d88')]);
      await page.setFiles('#image', [join(images, 'user.d88')]);
      await page.waitFor((count) => window.d88page.settled.cut > count, before, 60000);
      await new Promise((resolve) => setTimeout(resolve, 500)); // anything later would show by now
      const got = await page.eval(cutState);
      const expected = runNative('d88cut', ['user.d88'], { links: [join(images, 'user.d88')] });
      assert.equal(got.chosen, `user.d88, ${sizeOf(join(images, 'user.d88'))} bytes`);
      assert.equal(got.out, expected.out);
      assert.deepEqual(bytesOf(Object.fromEntries(got.files)), expected.files);
    });

    test('d88put in the page gives the image native d88put gives, or its refusal, in words', async () => {
      const image = join(images, 'program.d88');
      const cut = runNative('d88cut', ['program.d88'], { links: [image] });
      const edited = { ...cut.files, MA004: cut.files.MA004.map((byte) => byte ^ 0xff) };
      const folder = mkdtempSync(join(scratch, 'edited-'));
      for (const [name, bytes] of Object.entries(edited)) {
        writeFileSync(join(folder, name), bytes);
      }
      const expected = runNative('d88put', ['program.d88', 'new.d88'], { files: edited, links: [image] });
      assert.equal(expected.status, 0);
      const zipPath = join(scratch, 'edited.zip');
      writeFileSync(zipPath, fflate.zipSync(edited));
      for (const files of [Object.keys(edited).map((name) => join(folder, name)), [zipPath]]) {
        const got = await putInPage(page, image, files);
        assert.equal(got.status, '0');
        assert.equal(got.words, 'Done: the new image holds the files.');
        assert.equal(got.out, expected.out);
        assert.equal(got.err, '');
        assert.equal(got.name, 'program-edited.d88');
        assert.deepEqual(new Uint8Array(got.made), expected.files['new.d88']);
      }
      // A file of another size: d88put's own refusal; one left out: in the page's words.
      writeFileSync(join(folder, 'MB001'), edited.MB001.slice(1));
      let got = await putInPage(page, image, Object.keys(edited).map((name) => join(folder, name)));
      assert.equal(got.status, '2');
      assert.equal(got.err, 'd88put: MB001: 1791 bytes, not 1792\n');
      assert.equal(got.name, '');
      got = await putInPage(page, image, Object.keys(edited).filter((name) => name !== 'MA005').map((name) => join(folder, name)));
      assert.equal(got.status, '2');
      assert.equal(got.err, 'd88put: MA005 is not among the chosen files\n');
      // A .zip that is none: said in words, and the page is ready again.
      const bad = join(scratch, 'bad.zip');
      writeFileSync(bad, readFileSync(zipPath).subarray(0, 100));
      got = await putInPage(page, image, [bad]);
      assert.match(got.words, /^The \.zip could not be read \(.+\); choose the files again\.$/);
      got = await putInPage(page, image, [zipPath]);
      assert.equal(got.status, '0');
    });

    test('d88merge in the page gives the image native d88merge gives', async () => {
      const dumps = ['dump1.d88', 'dump2.d88', 'dump3.d88'].map((name) => join(images, name));
      const expected = runNative('d88merge', ['-o', 'new.d88', ...dumps.map((path) => basename(path))], { links: dumps });
      assert.equal(expected.status, 0);
      const before = await settled('merge')(page);
      await page.setFiles('#merge-dumps', dumps);
      await page.eval(() => document.getElementById('merge-run').click());
      await page.waitFor((count) => window.d88page.settled.merge > count, before);
      const got = await page.eval(() => {
        const $ = (id) => document.getElementById(id);
        const link = $('merge-download');
        return { status: String(window.d88page.status.merge), words: $('merge-status').textContent, out: $('merge-report').textContent,
          name: link.download };
      });
      got.made = await page.eval(linkBytes, '#merge-download');
      assert.equal(got.status, '0');
      assert.equal(got.words, 'Done: every sector of the new image was read clean by a dump.');
      assert.equal(got.out, expected.out);
      assert.equal(got.name, 'dump1-merged.d88');
      assert.deepEqual(new Uint8Array(got.made), expected.files['new.d88']);
    });

    test('a file dropped on a box goes to that box; several where one is wanted are refused in words', async () => {
      const program = join(images, 'program.d88');
      let before = await settled('cut')(page);
      await page.eval(dropFiles, ['[data-zone="cut"]', [fileArg(program)]]);
      await page.waitFor((count) => window.d88page.settled.cut > count, before, 60000);
      assert.equal(await page.eval(() => document.getElementById('chosen').textContent), `program.d88, ${sizeOf(program)} bytes`);
      // The field shows the file dropped on its box.
      assert.deepEqual(await page.eval(() => [...document.getElementById('image').files].map((file) => file.name)), ['program.d88']);

      before = await settled('cut')(page);
      await page.eval(dropFiles, ['[data-zone="cut"]', [fileArg(program), fileArg(join(images, 'user.d88'))]]);
      assert.equal(await page.eval(() => document.getElementById('verdict').textContent),
        'Choose one image here; to merge several dumps, drop them onto the merge box.');
      assert.equal(await settled('cut')(page), before);

      await page.eval(dropFiles, ['[data-zone="put-image"]', [fileArg(join(images, 'user.d88'))]]);
      await page.eval(dropFiles, ['[data-zone="put-files"]', [fileArg(join(images, 'user.d88')), fileArg(program)]]);
      await page.eval(dropFiles, ['[data-zone="merge"]', [fileArg(join(images, 'dump1.d88')), fileArg(join(images, 'dump2.d88'))]]);
      assert.deepEqual(await page.eval(() => ['put-image-name', 'put-files-names', 'merge-names'].map((id) => document.getElementById(id).textContent)),
        [`user.d88, ${sizeOf(join(images, 'user.d88'))} bytes`, 'user.d88, program.d88',
          '1: dump1.d88, 2: dump2.d88']);

      await page.eval(dropFiles, ['header', [fileArg(program)]]);
      assert.equal(await page.eval(() => document.getElementById('verdict').textContent),
        'Drop the file onto one of the boxes: cut, put back or merge.');
    });

    test('a job ended by a later choice leaves no section working', async () => {
      const working = /^Working on /;
      const stopped = 'Stopped: a later choice ended this job before it was done.';
      const edited = runNative('d88cut', ['program.d88'], { links: [join(images, 'program.d88')] }).files;
      const folder = mkdtempSync(join(scratch, 'ended-'));
      for (const [name, bytes] of Object.entries(edited)) {
        writeFileSync(join(folder, name), bytes);
      }
      // d88put copying 100 MB, ended by another disk of the image shown.
      await cutInPage(page, join(images, 'multi.d88'));
      await page.setFiles('#put-image', [join(images, 'big100.d88')]);
      await page.setFiles('#put-files', Object.keys(edited).map((name) => join(folder, name)));
      await page.eval(() => {
        document.getElementById('put-run').click();
        document.getElementById('disk').value = '0';
        document.getElementById('disk').dispatchEvent(new Event('change'));
      });
      await page.waitFor(() => !/^Working on /.test(document.getElementById('put-status').textContent));
      assert.equal(await page.eval(() => document.getElementById('put-status').textContent), stopped);
      await page.waitFor(() => document.querySelectorAll('#picture .cell').length > 0);
      // A cut of 3 GB ended by Put back: the cut's section says so.
      const before = await settled('put')(page);
      await page.setFiles('#put-image', [join(images, 'program.d88')]);
      await page.setFiles('#image', [join(images, 'sparse3g.d88')]);
      await page.eval(() => document.getElementById('put-run').click());
      await page.waitFor((count) => window.d88page.settled.put > count, before);
      const verdict = await page.eval(() => document.getElementById('verdict').textContent);
      assert.ok(!working.test(verdict), verdict);
      assert.ok([stopped, 'Done: every file was cut whole from the image.'].includes(verdict), verdict);
    });

    test('a missing sector is a cell in its place, and the picture fits its box with the key beside it', async () => {
      const got = await cutInPage(page, join(images, 'missing.d88'));
      assert.deepEqual(got.gaps, ['26 C13 H0 R8 N1 MA004']);
      const around = await page.eval(() => {
        const gap = document.querySelector('#picture .cell.gap');
        const words = (cell) => {
          cell.dispatchEvent(new PointerEvent('pointerover', { bubbles: true }));
          return document.getElementById('cell-info').textContent;
        };
        const box = (id) => document.getElementById(id).getBoundingClientRect();
        const rows = [...document.querySelectorAll('#picture .row')];
        return {
          before: words(gap.previousElementSibling), after: words(gap.nextElementSibling),
          cells: gap.parentElement.children.length,
          widest: Math.max(...[...document.querySelectorAll('#picture .side-cells')].map((side) => side.children.length)),
          lefts: [...new Set(rows.map((row) => row.querySelector('.cell').getBoundingClientRect().left))],
          picture: box('picture').right, section: box('look').right, key: box('legend').left,
          scroll: document.documentElement.scrollWidth - window.innerWidth,
        };
      });
      assert.match(around.before, /^track 26 .*, C13 H0 R7 N1, 256 bytes, MA004, 256 bytes at 256$/);
      // A sector the stopped run did not read: there, in its file, not cut.
      assert.match(around.after, /^track 26 .*, C13 H0 R9 N1, 256 bytes, not cut: the run stopped before it, MA004$/);
      assert.equal(around.cells, 16);
      assert.equal(around.widest, 16);
      assert.equal(around.lefts.length, 1, `rows start at ${around.lefts}`);
      assert.ok(around.picture <= around.key && around.key < around.section, JSON.stringify(around));
      assert.ok(around.scroll <= 0, `${around.scroll} px to scroll sideways`);
    });

    test('a name beyond ASCII is shown as itself', async () => {
      const game = join(images, 'ゲーム集.d88');
      let got = await cutInPage(page, game);
      assert.equal(got.chosen, `ゲーム集.d88, ${sizeOf(game)} bytes`);
      assert.equal(got.zipName, 'ゲーム集-files.zip');
      await page.eval(() => {
        document.getElementById('listing-box').open = true;
      });
      await page.waitFor(() => document.getElementById('listing').textContent !== '');
      // The listing of the same image under an ASCII name, with the name.
      const listing = runNative('d88info', ['program.d88'], { links: [join(images, 'program.d88')] }).out;
      assert.equal(await page.eval(() => document.getElementById('listing').textContent),
        listing.replace('program.d88: ', 'ゲーム集.d88: '));
      await page.eval(() => {
        document.getElementById('listing-box').open = false;
      });
      got = await cutInPage(page, join(images, 'ディスク.d88'));
      assert.equal(got.err, 'd88cut: ディスク.d88 holds no program disk or user disk: nothing cut\n');
    });

    test('the keyboard goes from the zip to Put back in a few presses', async () => {
      await cutInPage(page, join(images, 'program.d88'));
      await page.eval(() => document.getElementById('zip').focus());
      const reached = [];
      for (let i = 0; i < 6 && !reached.includes('put-image'); ++i) {
        await page.press('Tab');
        reached.push(await page.eval(() => document.activeElement.id || document.activeElement.tagName));
      }
      assert.ok(reached.includes('put-image'), `Tab from the zip reached ${reached}`);
      assert.ok(reached.length <= 5, `${reached.length} presses: ${reached}`);
    });

    test('the Japanese page leaves no English but names, and keeps its state', async () => {
      await cutInPage(page, join(images, 'worn.d88'));
      await page.eval(() => {
        document.getElementById('language').value = 'ja';
        document.getElementById('language').dispatchEvent(new Event('change'));
      });
      const words = await page.eval(() => {
        // The page's own words: every text but the programs' output, the
        // listing and the file names.
        const skip = (node) => node.parentElement.closest('pre, q, option[value="en"], #files a, .chosen, #version, h1, script, style, [hidden], a[download]');
        const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
        const found = [];
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          if (!skip(node) && node.textContent.trim()) {
            found.push(node.textContent.trim());
          }
        }
        return { found, files: document.querySelectorAll('#files a.file').length,
          worn: document.getElementById('problems').textContent.split('\n').filter((line) => line !== '') };
      });
      const allowed = /^(D88|IMD|DIM|FDI|SCP|HFE|KryoFlux|d88cut|d88put|d88info|d88merge|d88conv|zip|ZARERU|MA\d+|MB\d+|B\d+|CRC|ID|DMA|FM|unverified|0x[0-9a-f]+)$/;
      const english = words.found.flatMap((text) => text.split(/[\s、。,()（）:：–-]+/))
        .map((word) => word.replace(/^\.|\.$/g, '')).filter((word) => /[A-Za-z]{2}/.test(word) && !allowed.test(word));
      assert.deepEqual(english, []);
      assert.equal(words.files, 15, 'the cut is still shown');
      assert.deepEqual(words.worn, [
        'MA004: セクタ C13 H0 R8 N1 (トラック 26) は「データ CRC エラー」の状態でダンプされています。そのバイトは正しくない可能性があります',
        'MB001: セクタ C40 H0 R2 N1 (トラック 80) は「データなし」の状態でダンプされています。そのバイトは正しくない可能性があります']);
      await page.eval(() => {
        document.getElementById('language').value = 'en';
        document.getElementById('language').dispatchEvent(new Event('change'));
      });
    });

    test('a phone-sized window has nothing to scroll sideways, the picture\'s columns aligned', async () => {
      // The same page, its window made narrow: WebKit's driver takes one.
      const phone = page;
      await phone.resize(390, 800);
      await cutInPage(phone, join(images, 'missing.d88'));
      const got = await phone.eval(() => ({
        width: window.innerWidth,
        scroll: document.documentElement.scrollWidth - window.innerWidth,
        lefts: [...new Set([...document.querySelectorAll('#picture .row')].map((row) => row.querySelector('.cell').getBoundingClientRect().left))],
        right: Math.max(...[...document.querySelectorAll('#picture .cell')].map((cell) => cell.getBoundingClientRect().right)),
      }));
      await phone.resize(1280, 800);
      // As narrow as the engine allows: WebKitGTK's MiniBrowser keeps 447 px.
      assert.ok(got.width <= (engine === 'webkit' ? 450 : 390), `a window ${got.width} px wide`);
      assert.ok(got.scroll <= 0, `${got.scroll} px to scroll sideways`);
      assert.equal(got.lefts.length, 1, `rows start at ${got.lefts}`);
      assert.ok(got.right <= got.width, `the last cell ends at ${got.right}`);
    });

    // Last: what the engine sent through its proxy while the page was used.
    test('the engine sent nothing anywhere meanwhile', () => {
      const unstoppable = engine === 'chromium' ? CHROMIUM_UNSTOPPABLE : [];
      assert.deepEqual(browser.sent.filter((line) => !unstoppable.some((known) => known.test(line))), []);
    });
  });
}

describe('layout, dark mode, requests and the README picture (Chromium)', () => {
  let browser;
  before(async () => {
    browser = await launch('chromium');
  });
  after(async () => {
    await browser?.close();
  });

  test('at 1280x800 the name, the verdict, the files, the zip and the whole disk show without scrolling', async () => {
    const page = await browser.newPage({ width: 1280, height: 800 });
    await page.goto(pageUrl);
    await cutInPage(page, join(images, 'missing.d88'));
    const boxes = await page.eval(() => Object.fromEntries(['chosen', 'verdict', 'files', 'zip', 'picture']
      .map((id) => [id, document.getElementById(id).getBoundingClientRect().bottom])));
    for (const [id, bottom] of Object.entries(boxes)) {
      assert.ok(bottom <= 800, `${id} ends at ${bottom}`);
    }
    await page.eval(() => document.activeElement?.blur());
    await page.eval(() => document.querySelector('#picture .cell.gap').dispatchEvent(new PointerEvent('pointerover', { bubbles: true })));
    // docs/page.png and docs/page-cut.png, its top.
    await page.screenshot(join(dirname(pagePath), 'page.png'));
    await page.screenshot(join(dirname(pagePath), 'page-cut.png'), { x: 0, y: 0, width: 1280, height: 584 });
    await page.close();
  });

  test('a phone-sized screen has nothing to scroll sideways; dark mode is dark', async () => {
    const phone = await browser.newPage({ width: 375, height: 700, locale: 'ja-JP' });
    await phone.goto(pageUrl);
    await cutInPage(phone, join(images, 'program.d88'));
    assert.ok(await phone.eval(() => document.documentElement.scrollWidth <= window.innerWidth));
    await phone.close();
    const dark = await browser.newPage({ dark: true });
    await dark.goto(pageUrl);
    const background = await dark.eval(() => getComputedStyle(document.documentElement).backgroundColor);
    assert.equal(background, 'rgb(22, 24, 27)');
    await dark.close();
  });

  test('every text stands out from what is behind it by 4.5:1 at least, in both themes', async () => {
    for (const dark of [false, true]) {
      const page = await browser.newPage({ dark });
      await page.goto(pageUrl);
      await cutInPage(page, join(images, 'worn.d88'));
      await page.eval(() => {
        document.getElementById('report-box').open = true;
        document.getElementById('listing-box').open = true;
      });
      const low = await page.eval(() => {
        const rgb = (colour) => colour.match(/[\d.]+/g).map(Number);
        const luminance = (colour) => {
          const [r, g, b] = rgb(colour).map((v) => (v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4));
          return 0.2126 * r + 0.7152 * g + 0.0722 * b;
        };
        // The first colour behind an element that is not see-through.
        const behind = (element) => {
          for (let at = element; at; at = at.parentElement) {
            const colour = getComputedStyle(at).backgroundColor;
            if ((rgb(colour)[3] ?? 1) > 0) {
              return colour;
            }
          }
          return getComputedStyle(document.documentElement).backgroundColor;
        };
        const found = [];
        const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          const element = node.parentElement;
          if (!node.textContent.trim() || element.closest('script, style, [hidden]') || element.getClientRects().length === 0) {
            continue;
          }
          const [a, b] = [luminance(getComputedStyle(element).color), luminance(behind(element))].sort((x, y) => x - y);
          const ratio = (b + 0.05) / (a + 0.05);
          if (ratio < 4.5) {
            found.push(`${element.tagName.toLowerCase()}.${element.className} "${node.textContent.trim().slice(0, 20)}": ${ratio.toFixed(2)}`);
          }
        }
        return found;
      });
      await page.close();
      assert.deepEqual(low, [], dark ? 'dark' : 'light');
    }
  });

  test('nothing is requested but the page itself', () => {
    const elsewhere = browser.requests.filter((url) => !url.startsWith('blob:') && url !== pageUrl);
    assert.deepEqual(elsewhere, []);
  });
});

test('d88info --json tells what the text listing tells', () => {
  for (const row of TABLE) {
    const path = join(images, row.image);
    const text = runNative('d88info', [path]).out.split('\n');
    const doc = json(path);
    assert.equal(doc.size, statSync(path).size);
    if (!doc.looksLikeD88) {
      assert.equal(text.length, 2);
      assert.ok(text[0].startsWith(`${path}: ${doc.size} bytes, not a disk image the programs read: ${doc.notD88}. They read `), text[0]);
      continue;
    }
    assert.equal(text[0], `${path}: ${doc.size} bytes, ${doc.format}, ${doc.disks.length} disk${doc.disks.length === 1 ? '' : 's'}`);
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
    const where = (warning) => (warning.track === null ? ''
      : warning.lastTrack > warning.track ? ` tracks ${warning.track}-${warning.lastTrack}`
        : ` track ${warning.track}`);
    const warnings = text.filter((each) => each.includes(' warning: '));
    assert.deepEqual(warnings, doc.warnings.map((warning) => `disk ${warning.disk}${where(warning)} warning: ${warning.text}`));
  }
});
