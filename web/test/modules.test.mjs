// The page's pure parts, in node, without a browser: its zips against an
// independent zip library, the decoding of the programs' text and what
// d88merge's lines say, the words of a sector's marks and of a capture's
// revolutions, the layout of a damaged disk's picture, the captures a
// choice or a drop makes, and the name of a converted image.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

import { zipFiles, unzipFiles } from '../page/zip.js';
import { decodeOutput, cutLine, wornFiles, sectorsNotProven, cleanCopiesDiffer } from '../page/output.js';
import { sectorMarks } from '../page/texts.js';
import { layoutOf, cellAfterKey, cellWords } from '../page/picture.js';
import { streamTrackOf, oneImageOf, droppedImages } from '../page/capture.js';
import { convertedName } from '../page/flows.js';

const require = createRequire(import.meta.url);
const fflate = require('fflate');

const FILES = {
  ZARERU: Uint8Array.from({ length: 6144 }, (_, i) => (i * 7) & 0xff),
  MA001: new Uint8Array(1792).fill(3),
  'ゲーム': new Uint8Array([1, 2]),
  empty: new Uint8Array(0),
};

test('a zip the page makes is read back whole, in order, by another zip library', () => {
  const zip = zipFiles(FILES, new Date(2026, 11, 24, 12, 30, 10));
  const back = fflate.unzipSync(zip);
  assert.deepEqual(Object.keys(back), Object.keys(FILES));
  for (const [name, bytes] of Object.entries(FILES)) {
    assert.deepEqual(back[name], bytes, name);
  }
});

test('the page reads zips stored and deflated, folders left out, by the last part of each name', async () => {
  const nested = { 'edited/MA001': FILES.MA001, 'edited/': new Uint8Array(0), ZARERU: FILES.ZARERU };
  for (const level of [0, 6, 9]) {
    const files = await unzipFiles(fflate.zipSync(nested, { level }));
    assert.deepEqual(Object.keys(files), ['MA001', 'ZARERU'], `level ${level}`);
    assert.deepEqual(files.MA001, FILES.MA001);
    assert.deepEqual(files.ZARERU, FILES.ZARERU);
  }
  assert.deepEqual(await unzipFiles(zipFiles(FILES)), FILES);
});

test('a zip the page can not read is refused with its reason', async () => {
  const good = fflate.zipSync({ MA001: FILES.MA001 }, { level: 6 });
  const flipped = good.slice();
  flipped[40] ^= 0xff; // inside MA001's deflated bytes
  const cases = [
    [good.subarray(0, 100), /no central directory/],
    [new Uint8Array(10), /no central directory/],
    [flipped, /MA001 is damaged/],
    [fflate.zipSync({ MA001: FILES.MA001 }, { level: 0 }).map((byte, i, all) => (i === all.length - 22 + 16 ? 0 : byte)), /damaged/],
  ];
  for (const [bytes, reason] of cases) {
    await assert.rejects(unzipFiles(bytes), reason);
  }
});

test('the programs\' text: names as the UTF-8 they were given as, the rest as Shift_JIS', () => {
  const sjis = [0x83, 0x51, 0x81, 0x5b, 0x83, 0x80]; // ゲーム in Shift_JIS
  const name = new TextEncoder().encode('ゲーム集.d88');
  const line = [...new TextEncoder().encode('d88cut: '), ...name, ...new TextEncoder().encode(': '), ...sjis, 0x0a];
  assert.equal(decodeOutput(Uint8Array.from(line), ['ゲーム集.d88']), 'd88cut: ゲーム集.d88: ゲーム\n');
  assert.equal(decodeOutput(Uint8Array.from(line), []), new TextDecoder('shift_jis').decode(Uint8Array.from(line)));
  // A Shift_JIS character whose second byte is ASCII is never split.
  assert.equal(decodeOutput(Uint8Array.from([0x83, 0x41, 0x41]), ['A']), 'アA');
});

test('d88cut\'s lines as the page tells them', () => {
  const worn = 'MA004: sector C13 H0 R8 N1 (track 26) was dumped with a data CRC error; its bytes may be wrong';
  assert.equal(cutLine(worn, () => null), worn);
  assert.equal(cutLine(worn, (file, id, track) => `${file} ${id} ${track}`), 'MA004 C13 H0 R8 N1 26');
  assert.equal(cutLine('d88cut: x.d88 holds no program disk or user disk: nothing cut (d88info x.d88 shows what it holds)', () => null),
    'd88cut: x.d88 holds no program disk or user disk: nothing cut');
  assert.deepEqual([...wornFiles([worn, worn.replace('R8', 'R9'), 'MB001: only 0 of 1792 bytes'])], [['MA004', 2]]);
});

test('a sector\'s marks in Japanese, word by word, the bytes kept', () => {
  const cases = [
    ['', ''], ['FM', 'FM'], ['data CRC error', 'データ CRC エラー'],
    ['FM, deleted data, no data', 'FM, 削除データ, データなし'], ['density 0x05, status 0x37', '密度 0x05, 状態 0x37'],
  ];
  for (const [marks, ja] of cases) {
    assert.equal(sectorMarks('ja', marks), ja);
    assert.equal(sectorMarks('en', marks), marks);
  }
});

// A track of 16 sectors, R 1..16, of side h of cylinder c.
const track = (number, skip = []) => ({
  track: number, sectorCount: 16 - skip.length,
  sectors: Array.from({ length: 16 }, (_, i) => i + 1).filter((r) => !skip.includes(r))
    .map((r) => ({ c: number >> 1, h: number & 1, r, n: 1, size: 256, marks: '' })),
});

test('a missing sector is laid out in its place, one that a stopped run skipped in its file', () => {
  const disk = {
    tracks: [track(26, [8]), track(27)],
    missing: [8, 9].map((r) => ({ track: 26, c: 13, h: 0, r, n: 1, file: 'MA004' })),
  };
  const layout = layoutOf(disk);
  assert.equal(layout.width, 16);
  assert.deepEqual([...layout.labels], [['MA004', '4']]);
  const side0 = layout.sides[0][0].map((i) => layout.cells[i].sector);
  assert.deepEqual(side0.map((sector) => sector.r), Array.from({ length: 16 }, (_, i) => i + 1));
  assert.equal(side0[7].missing, true);
  assert.deepEqual([side0[8].unread, side0[8].file], [true, 'MA004']);
  assert.equal(side0.filter((sector) => sector.missing || sector.unread).length, 2);
  // A whole track that is not there: its sectors in order, and the keys
  // move within the rows as drawn.
  const gone = layoutOf({ tracks: [track(78)], missing: [1, 2].map((r) => ({ track: 80, c: 40, h: 0, r, n: 1, file: 'MB001' })) });
  assert.deepEqual(gone.cylinders, [39, 40]);
  assert.deepEqual(gone.sides[1][0].map((i) => gone.cells[i].sector.r), [1, 2]);
  assert.equal(cellAfterKey(gone, 0, 'ArrowDown'), gone.sides[1][0][0]);
  assert.equal(cellAfterKey(gone, gone.sides[1][0][1], 'ArrowDown'), gone.sides[1][0][1]);
  assert.equal(cellAfterKey(gone, 0, 'End'), 15);
  assert.equal(cellAfterKey(gone, 0, 'a'), -1);
});

test('the words in a file\'s cells come from its name alone', () => {
  const disk = (files) => ({ tracks: [], missing: files.map((file, r) => ({ track: 0, c: 0, h: 0, r: r + 1, n: 1, file })) });
  const cases = [
    [['ZARERU', 'MA001', 'MA013', 'MB001'], ['Z', '1', '13', 'B1']],
    [['MB002', 'MB013'], ['2', '13']],
    [['DATA', 'X1', 'Y1', 'Y2'], ['D', 'X1', '1', '2']],
  ];
  for (const [files, labels] of cases) {
    assert.deepEqual(files.map((file) => layoutOf(disk(files)).labels.get(file)), labels, files.join());
  }
});

test('what d88merge\'s lines say: the sectors no dump proves, the clean copies that differ', () => {
  const summary = (unverified, suspect, preferred) => `disk 0 track 26 sector C13 H0 R8 N1: unverified: worn in dumps 1, 2
d88merge: 1 disk, 1,344 sectors: 1,342 clean in every dump, 0 mended, 0 from some dumps only, ${unverified} unverified, ` +
    `${suspect} suspect, ${preferred} chosen by --prefer\nd88merge: dump tracks 26, 80 again\n`;
  assert.equal(sectorsNotProven(summary(2, 0, 0)), 2);
  assert.equal(sectorsNotProven(summary('1,000', 3, 1)), 1004);
  assert.equal(sectorsNotProven('d88merge: new.d88: not written\n'), null);
  const refusal = (count, has) => `d88merge: x.d88: not written: ${count} ${has} clean copies that differ; with --prefer N, ` +
    'dump N\'s copy of each is taken\n';
  assert.equal(cleanCopiesDiffer(refusal(1, 'sector has')), 1);
  assert.equal(cleanCopiesDiffer(refusal('1,203', 'sectors have')), 1203);
  assert.equal(cleanCopiesDiffer('d88merge: x.d88: not written: the dumps hold different disks: 1 disk against 2\n'), 0);
});

test('a capture\'s sectors tell the revolutions that read them, matched by place and ID', () => {
  const disk = { tracks: [track(27)], missing: [] };
  const sectors = [1, 2, 3].map((r) => ({ c: 13, h: 1, r, n: 1 }));
  const flux = { tracks: [{ track: 27, revolutions: 3, sectors: [
    { ...sectors[0], status: 0, good: [1, 2, 3] },
    { ...sectors[1], status: 0, good: [2] },
    { ...sectors[2], status: 0xb0, good: [] },
  ] }] };
  const layout = layoutOf(disk, flux);
  const words = (k) => cellWords('en', layout.cells[k]).split(', ').slice(4, -1).join(', ');
  assert.equal(words(0), 'read good in revolutions 1, 2 and 3 of 3');
  assert.equal(words(1), 'read good in revolution 2 of 3');
  assert.equal(words(2), 'bad in every one of 3 revolutions: its bits are those most reads agree on');
  assert.equal(layout.cells[3].sector.flux, undefined, 'a sector the decode did not report');
  assert.match(cellWords('ja', layout.cells[0]), /3 回転のうち 1、2、3 回転目で正しく読めた/);
  // One with no data in any revolution; one whose ID is not the report's.
  flux.tracks[0].sectors[1] = { ...sectors[1], status: 0xf0, good: [] };
  flux.tracks[0].sectors[2] = { ...sectors[2], r: 9, status: 0, good: [1] };
  const other = layoutOf(disk, flux);
  assert.match(cellWords('en', other.cells[1]), /, its data read in none of 3 revolutions: zeros,/);
  assert.equal(other.cells[2].sector.flux, undefined);
  assert.equal(layoutOf(disk).cells[0].sector.flux, undefined);
});

test('KryoFlux stream files chosen together are one capture; anything else several is no image', () => {
  const file = (name, size = 10) => ({ name, size });
  assert.deepEqual(['track00.0.raw', 'T24.1.RAW', 'x255.0.raw'].map(streamTrackOf),
    [{ cylinder: 0, head: 0 }, { cylinder: 24, head: 1 }, { cylinder: 255, head: 0 }]);
  assert.deepEqual(['track00.2.raw', 'track256.0.raw', 'track00.0.raw.bak', 'track.0.raw', 'disk.d88'].map(streamTrackOf),
    [null, null, null, null, null]);
  const set = [file('track01.0.raw'), file('track00.1.raw'), file('track00.0.raw', 5)];
  const capture = oneImageOf(set);
  assert.deepEqual(capture.files.map((each) => each.name), ['track00.0.raw', 'track00.1.raw', 'track01.0.raw']);
  assert.deepEqual([capture.name, capture.folder, capture.size], ['track00.0.raw', false, 25]);
  assert.equal(oneImageOf([file('disk.d88')]).name, 'disk.d88');
  assert.equal(oneImageOf([file('a.d88'), file('b.d88')]), null);
  assert.equal(oneImageOf([file('track00.0.raw'), file('notes.txt')]), null);
});

test('a folder dropped is the capture of its own files, read a batch at a time', async () => {
  const file = (name) => ({ isFile: true, isDirectory: false, name, file: (done) => done({ name, size: 3 }) });
  const folder = (name, batches) => ({
    isFile: false, isDirectory: true, name,
    createReader: () => ({ readEntries: (done) => done(batches.shift() || []) }),
  });
  const inner = folder('inner', [[file('track05.0.raw')]]);
  const images = await droppedImages([
    folder('capture', [[file('track01.0.raw'), inner], [file('track00.0.raw'), file('log.txt')]]), file('disk.d88'),
  ]);
  assert.equal(images.length, 2);
  assert.deepEqual([images[0].name, images[0].folder, images[0].size], ['capture', true, 9]);
  assert.deepEqual(images[0].files.map((each) => each.name), ['track00.0.raw', 'track01.0.raw', 'log.txt']);
  assert.equal(images[1].name, 'disk.d88');
});

test('a converted image is named after it, unless that is its own name', () => {
  const cases = [['disk.imd', 'disk.d88'], ['disk.d88', 'disk-converted.d88'], ['DISK.D88', 'DISK-converted.d88'],
    ['kryoflux', 'kryoflux.d88'], ['track00.0.raw', 'track00.0.d88'], ['game.2dd', 'game.d88']];
  assert.deepEqual(cases.map(([name]) => convertedName(name)), cases.map(([, converted]) => converted));
});
