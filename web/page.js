// The page: hands files to the programs (the project's C++, compiled to
// WebAssembly), shows what they print and offers what they write. It reads
// no image itself; what a disk holds comes from d88info --json.
'use strict';

const TEXTS = {
  en: {
    intro: 'Cuts the data files out of a program disk or user disk image (D88), and puts edited files back. Everything runs here, in this page: no file leaves your computer.',
    language: 'Language',
    cutTitle: 'Cut the files out of an image',
    chooseImage: 'Choose a D88 image, or drop it here',
    report: 'What d88cut says',
    files: 'Files',
    allAsZip: 'Download all as one .zip',
    lookTitle: 'What is on the image',
    disk: 'Disk',
    listing: 'The d88info listing',
    putTitle: 'Put edited files back',
    putIntro: 'Choose the image the files came from, then the files (several at once, or one .zip of them). You get a new image; the original is never changed.',
    putImage: 'The image',
    putFiles: 'The files',
    putRun: 'Make the new image',
    private: 'Nothing is uploaded: the page works offline, and loads nothing from anywhere.',
    working: 'Working…',
    status0: 'Done: every file was cut whole from the image.',
    status1: 'The image could not be opened or read.',
    status2: 'Some files are incomplete or could not be written: see the lines in red.',
    noKnownDisk: 'This image holds no program disk or user disk, so there is nothing to cut. The listing below tells what it holds.',
    notD88: 'This file does not look like a D88 disk image.',
    bytes: 'bytes',
    noFile: 'no file',
    missing: 'missing',
    worn: 'dumped with an error status',
    track: 'track',
    putDone: 'Done: the new image holds the files.',
    putRefused: 'Refused: nothing was made; the line above says why.',
    putUnreadable: 'The image could not be opened or read.',
    download: 'Download',
    chooseBoth: 'Choose the image and the files first.',
  },
  ja: {
    intro: 'プログラムディスクまたはユーザーディスクのイメージ (D88) からデータファイルを切り出し、編集したファイルを書き戻します。すべてこのページの中で動き、ファイルがコンピューターの外に出ることはありません。',
    language: '言語',
    cutTitle: 'イメージからファイルを切り出す',
    chooseImage: 'D88 イメージを選ぶか、ここにドロップしてください',
    report: 'd88cut の出力',
    files: 'ファイル',
    allAsZip: 'すべてを 1 つの .zip でダウンロード',
    lookTitle: 'イメージの中身',
    disk: 'ディスク',
    listing: 'd88info の一覧',
    putTitle: '編集したファイルを書き戻す',
    putIntro: 'ファイルを切り出したイメージを選び、次にファイルを選んでください (複数まとめて、または 1 つの .zip)。新しいイメージができます。元のイメージは変更されません。',
    putImage: 'イメージ',
    putFiles: 'ファイル',
    putRun: '新しいイメージを作る',
    private: '何もアップロードされません。このページはオフラインで動き、どこからも何も読み込みません。',
    working: '処理中…',
    status0: '完了: すべてのファイルをイメージからそのまま切り出しました。',
    status1: 'イメージを開けないか、読めませんでした。',
    status2: '不完全なファイル、または書けなかったファイルがあります。赤い行を見てください。',
    noKnownDisk: 'このイメージにはプログラムディスクもユーザーディスクもないため、切り出すものがありません。下の一覧で中身がわかります。',
    notD88: 'このファイルは D88 ディスクイメージではないようです。',
    bytes: 'バイト',
    noFile: 'ファイルなし',
    missing: '欠落',
    worn: 'エラー状態でダンプされたセクタ',
    track: 'トラック',
    putDone: '完了: 新しいイメージにファイルが入りました。',
    putRefused: '拒否: 何も作られませんでした。理由は上の行にあります。',
    putUnreadable: 'イメージを開けないか、読めませんでした。',
    download: 'ダウンロード',
    chooseBoth: '先にイメージとファイルを選んでください。',
  },
};

const shiftJis = new TextDecoder('shift_jis');
const $ = (id) => document.getElementById(id);
let language = (navigator.language || 'en').toLowerCase().startsWith('ja') ? 'ja' : 'en';
const say = (key) => TEXTS[language][key];

function showLanguage() {
  document.documentElement.lang = language;
  $('language').value = language;
  for (const element of document.querySelectorAll('[data-text]')) {
    element.textContent = say(element.dataset.text);
  }
  if (lastCut) {
    showCut(lastCut);
  }
}

// The programs' WebAssembly, compiled once; every job instantiates it anew.
let compiled = null;
function programsModule() {
  if (!compiled) {
    const text = atob(D88_WASM);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) {
      bytes[i] = text.charCodeAt(i);
    }
    compiled = WebAssembly.compile(bytes);
  }
  return compiled;
}

// One job, as a fresh process would run it: a new instance of the module,
// with memory, a file system and statics of its own, its streams as bytes.
async function runProgram(args, inputs, folderFiles) {
  const out = [];
  const err = [];
  const module = {
    instantiateWasm: (imports, receive) => {
      programsModule()
        .then((wasm) => WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance, wasm)));
      return {};
    },
    preRun: [() => module.FS.init(null, (byte) => out.push(byte), (byte) => err.push(byte))],
    quit: (status, toThrow) => {
      throw toThrow;
    },
  };
  const instance = await createD88(module);
  const fs = instance.FS;
  fs.mkdir('/in');
  fs.mkdir('/new');
  fs.mkdir('/job');
  for (const [path, bytes] of Object.entries(inputs)) {
    fs.writeFile(path, bytes);
  }
  for (const [name, bytes] of Object.entries(folderFiles || {})) {
    fs.writeFile('/job/' + name, bytes);
  }
  fs.chdir('/job');
  const status = instance.callMain(args);
  const files = {};
  for (const name of fs.readdir('/job').sort()) {
    if (name !== '.' && name !== '..' && !(folderFiles && name in folderFiles)) {
      files[name] = fs.readFile('/job/' + name);
    }
  }
  let made = null;
  try {
    made = fs.readFile('/new/copy.d88');
  } catch (missing) {
    made = null;
  }
  return { status, out: new Uint8Array(out), err: new Uint8Array(err), files, made };
}

// A link that downloads `bytes` as `name`. Its blob URL is made when the
// link is about to be used (pointed at, focused, pressed), not before: a
// cut lists fifteen files, and a blob URL each would cost more than the
// cut itself.
function blobLink(link, bytes, name) {
  if (link.href.startsWith('blob:')) {
    URL.revokeObjectURL(link.href);
  }
  link.href = '#';
  link.download = name;
  link.bytes = bytes;
  if (!link.blobReady) {
    link.blobReady = () => {
      if (!link.href.startsWith('blob:')) {
        const content = typeof link.bytes === 'function' ? link.bytes() : link.bytes;
        link.href = URL.createObjectURL(new Blob([content], { type: 'application/octet-stream' }));
      }
    };
    for (const event of ['pointerenter', 'focus', 'mousedown', 'touchstart', 'click']) {
      link.addEventListener(event, link.blobReady);
    }
  }
}

// 1792 as "1,792".
function grouped(value) {
  return String(value).replace(/\B(?=(\d{3})+$)/g, ',');
}

let lastCut = null;

async function cutImage(file) {
  const handed = performance.now();
  $('verdict').textContent = say('working');
  $('verdict').className = '';
  const bytes = new Uint8Array(await file.arrayBuffer());
  // How long the image took to read, and to become files, for the benchmark.
  document.body.dataset.readMs = (performance.now() - handed).toFixed(2);
  const path = '/in/' + file.name.replace(/[\/\\]/g, '_');
  const inputs = { [path]: bytes };
  const cut = await runProgram(['d88cut', path], inputs);
  // The files first; what the image holds follows a moment later.
  showFiles(cut);
  document.body.dataset.listedMs = (performance.now() - handed).toFixed(2);
  document.body.dataset.listed = String(Number(document.body.dataset.listed || 0) + 1);
  // Let the browser show them before the listing's two jobs run.
  await new Promise((resolve) => setTimeout(resolve, 0));
  const info = await runProgram(['d88info', path], inputs);
  const json = await runProgram(['d88info', '--json', path], inputs);
  lastCut = {
    cut,
    listing: shiftJis.decode(info.out) + shiftJis.decode(info.err),
    disk: json.status === 0 ? JSON.parse(new TextDecoder().decode(json.out)) : null,
  };
  showLook(lastCut);
  // Each job done, counted, so that a test or a script can wait for it.
  document.body.dataset.cuts = String(Number(document.body.dataset.cuts || 0) + 1);
}

function showCut(shown) {
  showFiles(shown.cut);
  showLook(shown);
}

// The verdict on the image, the listing and the picture of its disks.
function showLook({ cut, listing, disk }) {
  const names = Object.keys(cut.files);
  let verdict = '';
  if (disk && !disk.looksLikeD88 && disk.knownDisk < 0) {
    verdict = say('notD88');
  } else if (cut.status === 0 && names.length === 0) {
    verdict = say('noKnownDisk');
  }
  $('verdict').textContent = verdict;
  $('verdict').className = verdict ? 'verdict-bad' : '';
  $('listing').textContent = listing;
  $('look').hidden = !disk;
  if (disk) {
    const choice = $('disk');
    choice.textContent = '';
    for (const each of disk.disks) {
      const option = document.createElement('option');
      option.value = String(each.index);
      option.textContent = `${each.index}: ${each.kind}${each.cut ? ' (d88cut)' : ''}`;
      choice.append(option);
    }
    choice.value = String(Math.max(disk.knownDisk, 0));
    choice.onchange = () => drawDisk(disk, Number(choice.value));
    drawDisk(disk, Math.max(disk.knownDisk, 0));
  }
}

// What d88cut said, its status in words, and its files to download.
function showFiles(cut) {
  const names = Object.keys(cut.files);
  $('report-box').hidden = false;
  $('report').textContent = shiftJis.decode(cut.out);
  $('problems').textContent = shiftJis.decode(cut.err);
  $('status').textContent = say('status' + cut.status) || 'status ' + cut.status;
  $('status').dataset.status = String(cut.status);
  const list = $('files');
  list.textContent = '';
  const zipped = {};
  for (const name of names) {
    const item = document.createElement('li');
    const link = document.createElement('a');
    blobLink(link, cut.files[name], name);
    link.textContent = name;
    link.className = 'file';
    item.append(link, ` ${grouped(cut.files[name].length)} ${say('bytes')}`);
    list.append(item);
    zipped[name] = cut.files[name];
  }
  $('zip').hidden = names.length === 0;
  if (names.length > 0) {
    blobLink($('zip'), () => fflate.zipSync(zipped, { level: 6 }), 'd88cut-files.zip');
  }
}

const PALETTE = ['#7fb3e6', '#f2b36f', '#8fd18f', '#d79be0', '#e6d36a', '#79d2cf', '#f08fa8',
  '#b6a6f2', '#c9de7a', '#f6a38f', '#94c1a4', '#d8b38a', '#a3c7f0', '#e8a5d4', '#bcd99a'];

// One row a present track, one cell a sector in track order, in the
// colour of its file; a stretch sector that could not be read is a gap.
function drawDisk(image, index) {
  const disk = image.disks.find((each) => each.index === index);
  const picture = $('picture');
  picture.textContent = '';
  $('legend').textContent = '';
  $('cell-info').textContent = '';
  if (!disk) {
    return;
  }
  const colours = new Map();
  const colourOf = (file) => {
    if (!colours.has(file)) {
      colours.set(file, PALETTE[colours.size % PALETTE.length]);
    }
    return colours.get(file);
  };
  const byTrack = new Map(disk.tracks.map((track) => [track.track, track]));
  const rows = [...new Set([...disk.tracks.map((t) => t.track), ...disk.missing.map((m) => m.track)])]
    .sort((a, b) => a - b);
  for (const number of rows) {
    let track = byTrack.get(number);
    while (track && track.sameAs !== undefined) {
      track = byTrack.get(track.sameAs);
    }
    const row = document.createElement('div');
    row.className = 'row';
    row.dataset.track = String(number);
    const label = document.createElement('b');
    label.textContent = String(number);
    row.append(label);
    for (const sector of (track && track.sectors) || []) {
      row.append(cell(number, sector, sector.file ? colourOf(sector.file) : null));
    }
    for (const gone of disk.missing.filter((m) => m.track === number)) {
      row.append(cell(number, { ...gone, missing: true }, null));
    }
    picture.append(row);
  }
  for (const [file, colour] of colours) {
    const key = document.createElement('span');
    key.style.setProperty('--colour', colour);
    key.textContent = file;
    $('legend').append(key);
  }
}

function cell(track, sector, colour) {
  const element = document.createElement('span');
  element.className = 'cell' + (sector.missing ? ' gap' : '') + (sector.worn ? ' worn' : '') +
    (/deleted data/.test(sector.marks || '') ? ' deleted' : '');
  if (colour) {
    element.style.setProperty('--colour', colour);
  }
  element.tabIndex = 0;
  element.setAttribute('role', 'img');
  const id = `C${sector.c} H${sector.h} R${sector.r} N${sector.n}`;
  const parts = [`${say('track')} ${track}`, id];
  if (sector.missing) {
    parts.push(say('missing'));
  } else {
    parts.push(`${sector.size} ${say('bytes')}`);
    if (sector.marks) {
      parts.push(sector.marks);
    }
  }
  parts.push(sector.file ? sector.file + (sector.fileBytes ? ` ${sector.fileBytes[0]}–${sector.fileBytes[1]}` : '') : say('noFile'));
  const words = parts.join(', ');
  element.title = words;
  element.setAttribute('aria-label', words);
  element.dataset.id = id;
  if (sector.file) {
    element.dataset.file = sector.file;
  }
  const tell = () => {
    $('cell-info').textContent = words;
  };
  element.addEventListener('mouseenter', tell);
  element.addEventListener('focus', tell);
  return element;
}

async function filesToPut(chosen) {
  const files = {};
  for (const file of chosen) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (/\.zip$/i.test(file.name)) {
      for (const [name, content] of Object.entries(fflate.unzipSync(bytes))) {
        const base = name.split('/').pop();
        if (base) {
          files[base] = content;
        }
      }
    } else {
      files[file.name] = bytes;
    }
  }
  return files;
}

async function putBack() {
  const image = $('put-image').files[0];
  const chosen = [...$('put-files').files];
  const download = $('put-download');
  download.hidden = true;
  if (!image || chosen.length === 0) {
    $('put-status').textContent = say('chooseBoth');
    return;
  }
  $('put-status').textContent = say('working');
  const path = '/in/' + image.name.replace(/[\/\\]/g, '_');
  const inputs = { [path]: new Uint8Array(await image.arrayBuffer()) };
  const put = await runProgram(['d88put', path, '/new/copy.d88'], inputs, await filesToPut(chosen));
  $('put-report').textContent = shiftJis.decode(put.out);
  $('put-problems').textContent = shiftJis.decode(put.err);
  $('put-status').dataset.status = String(put.status);
  $('put-status').textContent = say(put.status === 0 ? 'putDone' : put.status === 1 ? 'putUnreadable' : 'putRefused');
  if (put.status === 0 && put.made) {
    const name = image.name.replace(/\.[^.]*$/, '') + '-edited.d88';
    blobLink(download, put.made, name);
    download.textContent = `${say('download')} ${name}`;
    download.hidden = false;
  }
  document.body.dataset.puts = String(Number(document.body.dataset.puts || 0) + 1);
}

$('image').addEventListener('change', () => {
  const chosen = $('image').files[0];
  // Cleared, so that choosing the same file again cuts it again.
  $('image').value = '';
  if (chosen) {
    cutImage(chosen);
  }
});
// An image dropped anywhere on the page is cut, never opened by the browser.
const drop = $('drop');
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
document.addEventListener('dragleave', () => drop.classList.remove('over'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  if (event.dataTransfer.files[0]) {
    cutImage(event.dataTransfer.files[0]);
  }
});
$('put-run').addEventListener('click', putBack);
$('language').addEventListener('change', () => {
  language = $('language').value;
  showLanguage();
// Compiled while the page waits for an image, so that the first job need not.
programsModule();
});
showLanguage();
// Compiled while the page waits for an image, so that the first job need not.
programsModule();
