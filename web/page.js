// The page: hands files to the programs (the project's C++, compiled to
// WebAssembly and run in a worker of the page's own), shows what they print
// and offers what they write. It reads no image itself: what a disk holds
// comes from d88info --json. Its state is one object, drawn anew from it
// whenever it changes, and one job runs at a time: a new choice ends the
// one before it.
'use strict';

const TEXTS = {
  en: {
    intro: 'Cuts the data files out of a program disk or user disk image (D88), puts edited files back, and merges several dumps of a worn disk. Everything runs here, in this page: no file leaves your computer.',
    language: 'Language',
    cutTitle: 'Cut the files out of an image',
    chooseImage: 'Choose a D88 image, or drop it here',
    report: 'What d88cut says',
    lookTitle: 'What is on the image',
    disk: 'Disk',
    listing: 'The d88info listing',
    putTitle: 'Put edited files back',
    putIntro: 'Choose the image the files came from, then the files (several at once, or one .zip of them). You get a new image; the original is never changed.',
    putImage: 'The image: choose it, or drop it here',
    putFiles: 'The files: choose them, or drop them here',
    putRun: 'Make the new image',
    mergeTitle: 'Merge dumps of a worn disk',
    mergeIntro: 'Choose two or more dumps of the same disk. Each sector comes from a dump that read it clean; where none did, it is marked.',
    mergeDumps: 'The dumps: choose them, or drop them here',
    mergeRun: 'Merge them',
    private: 'Nothing is uploaded: the page works offline, and loads nothing from anywhere.',
    working: 'Working on {name}…',
    bytes: 'bytes',
    chosen: '{name}, {size} bytes',
    status0: 'Done: every file was cut whole from the image.',
    status1: 'The image could not be opened or read.',
    status2: 'Some files are incomplete or could not be written: see the lines in red.',
    noKnownDisk: 'This image holds no program disk or user disk, so nothing was cut. The picture and the listing tell what it holds.',
    notD88: 'This file is not a D88 disk image, so nothing was cut.',
    failed: 'Something went wrong: {message}. The page is ready for another file.',
    zeros: '{count} sectors could not be read: zeros in their place',
    zero: '1 sector could not be read: zeros in its place',
    allAsZip: 'Download all as {name}',
    noFile: 'no file',
    missing: 'could not be read',
    worn: 'dumped with an error status',
    deleted: 'deleted-data mark',
    otherSector: 'other sector',
    track: 'track',
    side: 'side',
    cylinder: 'cylinder',
    pictureOf: 'Sectors of disk {disk}, a row a cylinder, side 0 then side 1',
    pointAt: 'Point at, tap or focus a sector, and move with the arrow keys, to see what it is.',
    program: 'program disk',
    user: 'user disk',
    unknown: 'unknown disk',
    cutMark: ' (d88cut cuts it)',
    oneWanted: 'Choose one image here; to merge several dumps, drop them onto the merge box.',
    dropHere: 'Drop the file onto one of the boxes: cut, put back or merge.',
    putDone: 'Done: the new image holds the files.',
    putRefused: 'Refused: nothing was made; the line above says why.',
    putUnreadable: 'The image could not be opened or read.',
    chooseBoth: 'Choose the image and the files first.',
    badZip: 'The .zip could not be read ({message}); choose the files again.',
    notChosen: 'd88put: {name} is not among the chosen files',
    mergeDone: 'Done: every sector of the new image was read clean by a dump.',
    mergeUnverified: 'The new image is made, but some sectors were worn in every dump: see the lines marked unverified.',
    mergeRefused: 'Nothing was made: the lines above say why.',
    mergeUnreadable: 'A dump could not be opened, or is no D88 image.',
    chooseDumps: 'Choose two or more dumps first.',
    download: 'Download {name}',
  },
  ja: {
    intro: 'プログラムディスクまたはユーザーディスクのイメージ (D88) からデータファイルを切り出し、編集したファイルを書き戻し、傷んだディスクの複数のダンプを 1 つにまとめます。すべてこのページの中で動き、ファイルがコンピューターの外に出ることはありません。',
    language: '言語',
    cutTitle: 'イメージからファイルを切り出す',
    chooseImage: 'D88 イメージを選ぶか、ここにドロップしてください',
    report: 'd88cut の出力',
    lookTitle: 'イメージの中身',
    disk: 'ディスク',
    listing: 'd88info の一覧',
    putTitle: '編集したファイルを書き戻す',
    putIntro: 'ファイルを切り出したイメージを選び、次にファイルを選んでください (複数まとめて、または 1 つの .zip)。新しいイメージができます。元のイメージは変更されません。',
    putImage: 'イメージ: 選ぶか、ここにドロップしてください',
    putFiles: 'ファイル: 選ぶか、ここにドロップしてください',
    putRun: '新しいイメージを作る',
    mergeTitle: '傷んだディスクのダンプをまとめる',
    mergeIntro: '同じディスクのダンプを 2 つ以上選んでください。各セクタはエラーなしで読めたダンプから取り、どのダンプでも読めなかったセクタには印が付きます。',
    mergeDumps: 'ダンプ: 選ぶか、ここにドロップしてください',
    mergeRun: 'まとめる',
    private: '何もアップロードされません。このページはオフラインで動き、どこからも何も読み込みません。',
    working: '{name} を処理中…',
    bytes: 'バイト',
    chosen: '{name}、{size} バイト',
    status0: '完了: すべてのファイルをイメージからそのまま切り出しました。',
    status1: 'イメージを開けないか、読めませんでした。',
    status2: '不完全なファイル、または書けなかったファイルがあります。赤い行を見てください。',
    noKnownDisk: 'このイメージにはプログラムディスクもユーザーディスクもないため、何も切り出していません。図と一覧で中身がわかります。',
    notD88: 'このファイルは D88 ディスクイメージではないため、何も切り出していません。',
    failed: '問題が起きました: {message}。別のファイルを選べます。',
    zeros: '{count} 個のセクタが読めず、その分は 0 です',
    zero: '1 個のセクタが読めず、その分は 0 です',
    allAsZip: '{name} ですべてをダウンロード',
    noFile: 'ファイルなし',
    missing: '読めなかったセクタ',
    worn: 'エラー状態でダンプされたセクタ',
    deleted: '削除データマーク',
    otherSector: 'その他のセクタ',
    track: 'トラック',
    side: 'サイド',
    cylinder: 'シリンダ',
    pictureOf: 'ディスク {disk} のセクタ。1 行が 1 シリンダ、サイド 0 の次にサイド 1',
    pointAt: 'セクタを指すか、タップするか、フォーカスして矢印キーで動くと、その内容がわかります。',
    program: 'プログラムディスク',
    user: 'ユーザーディスク',
    unknown: '不明なディスク',
    cutMark: ' (d88cut が切り出すディスク)',
    oneWanted: 'ここでは 1 つのイメージを選んでください。複数のダンプをまとめるには、まとめる欄にドロップしてください。',
    dropHere: 'ファイルは切り出し、書き戻し、まとめるのいずれかの欄にドロップしてください。',
    putDone: '完了: 新しいイメージにファイルが入りました。',
    putRefused: '拒否: 何も作られませんでした。理由は上の行にあります。',
    putUnreadable: 'イメージを開けないか、読めませんでした。',
    chooseBoth: '先にイメージとファイルを選んでください。',
    badZip: '.zip を読めませんでした ({message})。ファイルを選び直してください。',
    notChosen: 'd88put: {name} が選んだファイルの中にありません',
    mergeDone: '完了: 新しいイメージのすべてのセクタは、いずれかのダンプでエラーなしに読めたものです。',
    mergeUnverified: '新しいイメージを作りましたが、どのダンプでもエラーだったセクタがあります。unverified の行を見てください。',
    mergeRefused: '何も作られませんでした。理由は上の行にあります。',
    mergeUnreadable: '開けないダンプ、または D88 イメージでないダンプがあります。',
    chooseDumps: '先にダンプを 2 つ以上選んでください。',
    download: '{name} をダウンロード',
  },
};

// The marks a dumping tool leaves on a sector, in the words of each
// language, from the header's bytes as d88info --json gives them.
const STATUS_WORDS = {
  0x20: ['DMA boundary error', 'DMA 境界エラー'], 0x30: ['end of cylinder', 'シリンダ終端'],
  0x40: ['equipment check', '装置チェック'], 0x50: ['overrun', 'オーバーラン'],
  0x60: ['not ready', 'ノットレディ'], 0x70: ['not writable', '書き込み不可'],
  0x80: ['other error', 'その他のエラー'], 0x90: ['time-out', 'タイムアウト'],
  0xa0: ['ID CRC error', 'ID CRC エラー'], 0xb0: ['data CRC error', 'データ CRC エラー'],
  0xc0: ['no data', 'データなし'], 0xd0: ['bad cylinder', '不良シリンダ'],
  0xe0: ['no ID address mark', 'ID アドレスマークなし'], 0xf0: ['no data address mark', 'データアドレスマークなし'],
};
const MARK_WORDS = {
  fm: ['FM', 'FM'], high: ['high density', '高密度'], density: ['density', '密度'],
  deleted: ['deleted data', '削除データ'], deletedMark: ['deleted mark', '削除マーク'], status: ['status', '状態'],
};

const $ = (id) => document.getElementById(id);
const shiftJis = new TextDecoder('shift_jis');
const utf8 = new TextDecoder('utf-8');

// The page's one state: what was chosen, what each job gave.
const state = {
  language: (navigator.language || 'en').toLowerCase().startsWith('ja') ? 'ja' : 'en',
  cut: null, // {name, size, working, result, error, incomplete}
  look: null, // {doc, chosen, disk, listing}
  put: { image: null, files: null, fileNames: [], working: false, result: null, error: '' },
  merge: { dumps: [], working: false, result: null, error: '' },
  note: '', // a word about a drop
};

function say(key, values = {}) {
  return TEXTS[state.language][key].replace(/\{(\w+)\}/g, (all, name) => values[name]);
}

// 1792 as "1,792".
function grouped(value) {
  return String(value).replace(/\B(?=(\d{3})+$)/g, ',');
}

// ---- Jobs: one worker, one job at a time, the newest task wins.

class Superseded extends Error {}

const jobs = {
  module: null, // the WebAssembly, compiled once
  worker: null,
  ready: null, // resolves when the worker has the module
  readsFiles: true,
  pending: null, // {id, resolve, reject}
  nextId: 1,
  task: 0, // the newest task; older ones are superseded
};

function compiledModule() {
  if (!jobs.module) {
    const text = atob($('wasm').textContent);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) {
      bytes[i] = text.charCodeAt(i);
    }
    jobs.module = WebAssembly.compile(bytes);
  }
  return jobs.module;
}

function startWorker() {
  const source = $('worker-source').textContent;
  const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
  jobs.worker = worker;
  jobs.ready = compiledModule().then((module) => new Promise((resolve) => {
    worker.onmessage = ({ data }) => {
      if (data.type === 'ready') {
        jobs.readsFiles = data.readsFiles;
        worker.onmessage = onWorkerMessage;
        resolve();
      }
    };
    worker.postMessage({ type: 'init', module, probe: new Blob([new Uint8Array([1, 2, 3])]) });
  }));
  worker.onerror = (event) => {
    event.preventDefault();
    failPending(event.message || 'the worker stopped');
  };
}

function failPending(message) {
  const pending = jobs.pending;
  jobs.pending = null;
  if (jobs.worker) {
    jobs.worker.terminate();
    jobs.worker = null;
  }
  if (pending) {
    pending.reject(new Error(message));
  }
}

function onWorkerMessage({ data }) {
  const pending = jobs.pending;
  if (!pending || data.id !== pending.id) {
    return;
  }
  jobs.pending = null;
  if (data.type === 'failed') {
    pending.reject(new Error(data.message));
  } else {
    pending.resolve(data);
  }
}

// A new task: the one before it is over. A job still running for it is
// ended with its worker, which the next job starts anew.
function newTask() {
  jobs.task += 1;
  if (jobs.pending) {
    const pending = jobs.pending;
    jobs.pending = null;
    jobs.worker.terminate();
    jobs.worker = null;
    pending.reject(new Superseded());
  }
  return jobs.task;
}

async function post(job) {
  if (!jobs.worker) {
    startWorker();
  }
  await jobs.ready;
  return new Promise((resolve, reject) => {
    jobs.pending = { id: job.id, resolve, reject };
    jobs.worker.postMessage(job);
  });
}

// What a worker that may not read the chosen File is given instead: the
// chunks of it that the page has read, more of them each time a program
// asks for bytes beyond them.
const kChunk = 1 << 20;
const chunkCache = new WeakMap();
// Each File a token of its own, by which the worker keeps what it read.
const tokens = new WeakMap();
let nextToken = 1;
function tokenOf(file) {
  if (!tokens.has(file)) {
    tokens.set(file, nextToken++);
  }
  return tokens.get(file);
}

async function readChunks(file, start, end, wanted) {
  let cache = chunkCache.get(file);
  if (!cache) {
    cache = { chunks: new Map(), span: kChunk };
    chunkCache.set(file, cache);
  }
  // Each time more is asked for, twice as much more is read: a program
  // that reads the whole file (a copy) asks a few times, not once a chunk.
  const from = Math.floor(start / kChunk) * kChunk;
  const to = Math.min(file.size, Math.max(end, from + cache.span, wanted || 0));
  cache.span *= 2;
  for (let at = from; at < to; at += kChunk) {
    if (!cache.chunks.has(at)) {
      cache.chunks.set(at, await file.slice(at, Math.min(at + kChunk, file.size)).arrayBuffer());
    }
  }
  return cache;
}

// Runs one program of the module for `task`: `args` with "@k" for image k,
// "@new" for the new image; `folder` files beside the images. Resolves to
// {status, out, err, files, made}; rejects with Superseded when a newer
// task began, or with the reason it failed.
async function run(task, args, images, folder = {}, newName = '') {
  for (;;) {
    if (task !== jobs.task) {
      throw new Superseded();
    }
    const id = jobs.nextId++;
    if (!jobs.worker) {
      startWorker();
    }
    await jobs.ready;
    const given = images.map((file) => {
      const image = { name: file.name, size: file.size, token: tokenOf(file) };
      if (jobs.readsFiles) {
        return { ...image, file };
      }
      const cache = chunkCache.get(file);
      return { ...image, chunks: cache ? [...cache.chunks.entries()] : [] };
    });
    const reply = await post({ id, args, images: given, folder, newName });
    if (task !== jobs.task) {
      throw new Superseded();
    }
    if (reply.type === 'missing') {
      const { image, start, end } = reply.missing;
      await readChunks(images[image], start, end);
      continue;
    }
    const files = {};
    for (const [name, bytes] of Object.entries(reply.files)) {
      files[name] = new Uint8Array(bytes);
    }
    return {
      status: reply.status,
      out: new Uint8Array(reply.out),
      err: new Uint8Array(reply.err),
      files,
      made: reply.made ? new Uint8Array(reply.made) : null,
    };
  }
}

function describe(error) {
  return String((error && error.message) || error).replace(/\.$/, '');
}

// ---- Downloads

// A link that downloads `bytes` as `name`. Its blob URL is made when the
// link is about to be used (pointed at, focused, pressed), not before.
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

function stem(name) {
  return name.replace(/\.[^.]*$/, '') || name;
}

// ---- Cut, and what is on the image

async function cutImage(file) {
  const task = newTask();
  const handed = performance.now();
  state.cut = { file, name: file.name, size: file.size, working: true, result: null, error: '' };
  state.look = null;
  render();
  try {
    const cut = await run(task, ['d88cut', '@0'], [file]);
    state.cut.result = cut;
    render();
    // The files, and the zip, are ready: the benchmark counts from here.
    document.body.dataset.filesMs = (performance.now() - handed).toFixed(2);
    document.body.dataset.files = String(Number(document.body.dataset.files || 0) + 1);
    // Let the browser show them before the listing's jobs run.
    await new Promise((resolve) => setTimeout(resolve, 0));
    const json = await run(task, ['d88info', '--json', '@0'], [file]);
    const doc = json.status === 0 ? JSON.parse(utf8.decode(json.out)) : null;
    state.cut.working = false;
    const chosen = doc ? Math.max(doc.knownDisk, 0) : 0;
    state.look = { doc, chosen, disk: null, listing: null };
    // The listing's own picture of the disk, unless its bounds left the
    // disk's tracks out: then the disk's own listing.
    const listed = doc && doc.disks.find((disk) => disk.index === chosen);
    if (listed && !doc.listingStopped) {
      state.look.disk = listed;
    }
    render();
    if (doc && doc.looksLikeD88 && doc.disks.length > 0 && !state.look.disk) {
      await showDisk(task, file, chosen);
    }
    if ($('listing-box').open) {
      await showListing(task, file);
    }
  } catch (error) {
    if (error instanceof Superseded) {
      return;
    }
    state.cut.working = false;
    state.cut.error = describe(error);
    render();
  }
  document.body.dataset.everythingMs = (performance.now() - handed).toFixed(2);
  document.body.dataset.cuts = String(Number(document.body.dataset.cuts || 0) + 1);
}

// The d88info listing, made when it is first opened.
async function showListing(task, file) {
  if (state.look && state.look.listing === null) {
    const listing = await run(task, ['d88info', '@0'], [file]);
    state.look.listing = shiftJis.decode(listing.out) + shiftJis.decode(listing.err);
    render();
  }
}

// The picture of one disk, from d88info --json --disk N: any disk, the
// 64th too, whatever the whole listing left out.
async function showDisk(task, file, index) {
  const json = await run(task, ['d88info', '--json', '--disk', String(index), '@0'], [file]);
  if (json.status === 0) {
    const doc = JSON.parse(utf8.decode(json.out));
    state.look.disk = doc.disks.find((disk) => disk.index === index) || null;
    state.look.chosen = index;
  }
  render();
}

// ---- Put back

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
  const put = state.put;
  put.result = null;
  put.error = '';
  if (!put.image || !put.files || put.files.length === 0) {
    put.error = say('chooseBoth');
  } else {
    const task = newTask();
    put.working = true;
    render();
    let folder = null;
    try {
      folder = await filesToPut(put.files);
    } catch (error) {
      put.error = say('badZip', { message: describe(error) });
    }
    try {
      if (folder) {
        const newName = stem(put.image.name) + '-edited.d88';
        put.result = await run(task, ['d88put', '@0', '@new'], [put.image], folder, newName);
        put.result.newName = newName;
      }
    } catch (error) {
      if (error instanceof Superseded) {
        return;
      }
      put.error = say('failed', { message: describe(error) });
    }
    put.working = false;
  }
  render();
  document.body.dataset.puts = String(Number(document.body.dataset.puts || 0) + 1);
}

// ---- Merge

async function mergeDumps() {
  const merge = state.merge;
  merge.result = null;
  merge.error = '';
  if (merge.dumps.length < 2) {
    merge.error = say('chooseDumps');
    render();
    document.body.dataset.merges = String(Number(document.body.dataset.merges || 0) + 1);
    return;
  }
  const task = newTask();
  merge.working = true;
  render();
  try {
    const newName = stem(merge.dumps[0].name) + '-merged.d88';
    const args = ['d88merge', '-o', '@new', ...merge.dumps.map((dump, k) => '@' + k)];
    merge.result = await run(task, args, merge.dumps, {}, newName);
    merge.result.newName = newName;
  } catch (error) {
    if (error instanceof Superseded) {
      return;
    }
    merge.error = say('failed', { message: describe(error) });
  }
  merge.working = false;
  render();
  document.body.dataset.merges = String(Number(document.body.dataset.merges || 0) + 1);
}

// ---- Drawing the state

function render() {
  document.documentElement.lang = state.language;
  $('language').value = state.language;
  for (const element of document.querySelectorAll('[data-text]')) {
    element.textContent = say(element.dataset.text);
  }
  renderCut();
  renderLook();
  renderPut();
  renderMerge();
}

function verdictOf(cut, look) {
  if (cut.error) {
    return { text: say('failed', { message: cut.error }), bad: true };
  }
  if (!cut.result) {
    return { text: say('working', { name: cut.name }), bad: false };
  }
  const doc = look && look.doc;
  const files = Object.keys(cut.result.files).length;
  if (cut.result.status === 0 && files === 0) {
    if (!doc) {
      return { text: cut.working ? say('working', { name: cut.name }) : say('noKnownDisk'), bad: !cut.working };
    }
    return { text: doc.looksLikeD88 ? say('noKnownDisk') : say('notD88'), bad: true };
  }
  return { text: say('status' + cut.result.status), bad: cut.result.status !== 0 };
}

// The sectors of each file that could not be read, from the listing.
function unreadByFile(look) {
  const counts = {};
  const known = look && look.doc && look.doc.disks.find((disk) => disk.cut);
  for (const gone of (known && known.missing) || []) {
    counts[gone.file] = (counts[gone.file] || 0) + 1;
  }
  return counts;
}

function renderCut() {
  const cut = state.cut;
  $('chosen').textContent = cut ? say('chosen', { name: cut.name, size: grouped(cut.size) }) : '';
  if (!cut) {
    $('verdict').textContent = state.note;
    $('verdict').className = state.note ? 'verdict-bad' : '';
    $('cut-results').hidden = true;
    return;
  }
  const verdict = verdictOf(cut, state.look);
  $('verdict').textContent = state.note || verdict.text;
  $('verdict').className = state.note || verdict.bad ? 'verdict-bad' : '';
  $('verdict').dataset.status = cut.result ? String(cut.result.status) : '';
  const result = cut.result;
  $('cut-results').hidden = !result;
  if (!result) {
    return;
  }
  $('report').textContent = shiftJis.decode(result.out);
  $('problems').textContent = shiftJis.decode(result.err);
  const names = Object.keys(result.files);
  const unread = unreadByFile(state.look);
  const list = $('files');
  list.textContent = '';
  for (const name of names) {
    const item = document.createElement('li');
    const link = document.createElement('a');
    blobLink(link, result.files[name], name);
    link.textContent = name;
    link.className = 'file';
    item.append(link, ` ${grouped(result.files[name].length)} ${say('bytes')}`);
    if (unread[name]) {
      const note = document.createElement('span');
      note.className = 'zeros';
      note.textContent = unread[name] === 1 ? say('zero') : say('zeros', { count: unread[name] });
      item.append(' ', note);
    }
    list.append(item);
  }
  const zip = $('zip');
  zip.hidden = names.length === 0;
  if (names.length > 0) {
    const zipName = stem(cut.name) + '-files.zip';
    if (zip.download !== zipName || zip.files !== result.files) {
      zip.files = result.files;
      blobLink(zip, () => fflate.zipSync(result.files, { level: 6 }), zipName);
    }
    zip.textContent = say('allAsZip', { name: zipName });
  }
}

const PALETTE = ['#e69f00', '#56b4e9', '#009e73', '#f0e442', '#0072b2', '#d55e00', '#cc79a7',
  '#8fd18f'];

// The word in a file's cells: its number, Z for ZARERU.
function fileLabel(file) {
  if (file === 'ZARERU') {
    return 'Z';
  }
  const number = Number(file.slice(2));
  return (file.startsWith('MB') ? 'B' : '') + number;
}

function renderLook() {
  const look = state.look;
  const doc = look && look.doc;
  $('listing').textContent = look && look.listing !== null ? look.listing : '';
  $('look').hidden = !doc || !doc.looksLikeD88 || doc.disks.length === 0;
  if ($('look').hidden) {
    return;
  }
  const choice = $('disk');
  choice.textContent = '';
  for (const each of doc.disks) {
    const option = document.createElement('option');
    option.value = String(each.index);
    option.textContent = `${each.index}: ${say(each.kind)}${each.cut ? say('cutMark') : ''}`;
    choice.append(option);
  }
  choice.value = String(look.chosen);
  drawDisk(look.disk, look.chosen);
}

// One row a cylinder, side 0 then side 1, one cell a sector in track
// order, in the colour and with the number of its file; a sector of a
// file that could not be read is a dashed gap. The grid is one tab stop;
// the arrow keys move inside it.
function drawDisk(disk, index) {
  const picture = $('picture');
  picture.textContent = '';
  $('legend').textContent = '';
  $('cell-info').textContent = say('pointAt');
  picture.setAttribute('aria-label', say('pictureOf', { disk: index }));
  if (!disk) {
    return;
  }
  const byTrack = new Map(disk.tracks.map((track) => [track.track, track]));
  const sectorsOf = (number) => {
    let track = byTrack.get(number);
    while (track && track.sameAs !== undefined) {
      track = byTrack.get(track.sameAs);
    }
    const cells = ((track && track.sectors) || []).map((sector) => ({ ...sector }));
    for (const gone of disk.missing.filter((m) => m.track === number)) {
      cells.push({ ...gone, missing: true });
    }
    return cells;
  };
  const numbers = [...disk.tracks.map((t) => t.track), ...disk.missing.map((m) => m.track)];
  const cylinders = [...new Set(numbers.map((t) => Math.floor(t / 2)))].sort((a, b) => a - b);
  const files = [];
  let width = 16;
  const rows = cylinders.map((c) => [sectorsOf(2 * c), sectorsOf(2 * c + 1)]);
  for (const sides of rows) {
    for (const cells of sides) {
      width = Math.max(width, cells.length);
      for (const cell of cells) {
        if (cell.file && !files.includes(cell.file)) {
          files.push(cell.file);
        }
      }
    }
  }
  picture.style.setProperty('--side-cells', String(width));
  const colourOf = (file) => PALETTE[files.indexOf(file) % PALETTE.length];
  // Made as one piece of markup, not a node at a time: a disk has a
  // thousand cells and more. What a cell is goes into its words when it
  // is focused or pointed at.
  const sectors = [];
  const markup = [];
  rows.forEach((sides, r) => {
    markup.push(`<div class="row" role="row"><span class="cylinder" role="rowheader">${cylinders[r]}</span>`);
    sides.forEach((cells, h) => {
      markup.push('<span class="side-cells">');
      const track = 2 * cylinders[r] + h;
      for (const sector of cells) {
        const classes = 'cell' + (sector.missing ? ' gap' : '') + (sector.worn ? ' worn' : '') +
          (sector.deleted === 0x10 || sector.status === 0x10 ? ' deleted' : '');
        const colour = sector.file ? ` style="--colour:${colourOf(sector.file)}"` : '';
        markup.push(`<span class="${classes}"${colour} role="gridcell" tabindex="-1" data-i="${sectors.length}">` +
          `${sector.file ? fileLabel(sector.file) : ''}</span>`);
        sectors.push({ track, sector });
      }
      markup.push('</span>');
    });
    markup.push('</div>');
  });
  picture.innerHTML = markup.join('');
  picture.sectors = sectors;
  const first = picture.querySelector('.cell');
  if (first) {
    first.tabIndex = 0;
    describeCell(first);
  }
  const legend = $('legend');
  for (const file of files) {
    legend.append(key(file, `--colour:${colourOf(file)}`, fileLabel(file)));
  }
  legend.append(key(say('otherSector'), '', ''), key(say('worn'), '', '', 'worn'),
    key(say('deleted'), '', '', 'deleted'), key(say('missing'), '', '', 'gap'));
}

// A cell's words, as its accessible name and in the details beside it.
function describeCell(element) {
  const { track, sector } = $('picture').sectors[Number(element.dataset.i)];
  const words = cellWords(track, sector);
  element.setAttribute('aria-label', words);
  return words;
}

function key(words, style, label, mark = '') {
  const item = document.createElement('span');
  item.className = 'key';
  const sample = document.createElement('span');
  sample.className = 'cell sample' + (mark ? ' ' + mark : '');
  if (style) {
    sample.setAttribute('style', style);
  }
  sample.textContent = label;
  sample.setAttribute('aria-hidden', 'true');
  item.append(sample, words);
  return item;
}

const hex = (value) => '0x' + value.toString(16).padStart(2, '0');

// What is special about a sector, as d88info words it, in the page's language.
function marksOf(sector) {
  const l = state.language === 'ja' ? 1 : 0;
  const words = [];
  if (sector.density === 0x40) {
    words.push(MARK_WORDS.fm[l]);
  } else if (sector.density === 0x01) {
    words.push(MARK_WORDS.high[l]);
  } else if (sector.density) {
    words.push(`${MARK_WORDS.density[l]} ${hex(sector.density)}`);
  }
  if (sector.deleted === 0x10 || sector.status === 0x10) {
    words.push(MARK_WORDS.deleted[l]);
  }
  if (sector.deleted && sector.deleted !== 0x10) {
    words.push(`${MARK_WORDS.deletedMark[l]} ${hex(sector.deleted)}`);
  }
  if (sector.status && sector.status !== 0x10) {
    words.push(STATUS_WORDS[sector.status] ? STATUS_WORDS[sector.status][l] : `${MARK_WORDS.status[l]} ${hex(sector.status)}`);
  }
  return words.join(', ');
}

function cellWords(track, sector) {
  const id = `C${sector.c} H${sector.h} R${sector.r} N${sector.n}`;
  const parts = [`${say('track')} ${track} (${say('cylinder')} ${Math.floor(track / 2)}, ${say('side')} ${track % 2})`, id];
  if (sector.missing) {
    parts.push(say('missing'));
  } else {
    parts.push(`${sector.size} ${say('bytes')}`);
    if (marksOf(sector)) {
      parts.push(marksOf(sector));
    }
  }
  parts.push(sector.file ? sector.file + (sector.fileBytes ? ` ${sector.fileBytes[0]}–${sector.fileBytes[1]}` : '') : say('noFile'));
  return parts.join(', ');
}

function tellCell(element) {
  $('cell-info').textContent = describeCell(element);
}

// Arrow keys move between cells, Home and End to a row's ends.
function moveInGrid(event) {
  const current = event.target.closest('.cell');
  if (!current || !$('picture').contains(current)) {
    return;
  }
  const rows = [...$('picture').querySelectorAll('.row')].map((row) => [...row.querySelectorAll('.cell')]);
  const r = rows.findIndex((cells) => cells.includes(current));
  const c = rows[r].indexOf(current);
  const moves = {
    ArrowLeft: [r, c - 1], ArrowRight: [r, c + 1], ArrowUp: [r - 1, c], ArrowDown: [r + 1, c],
    Home: [r, 0], End: [r, rows[r].length - 1],
  };
  const to = moves[event.key];
  if (!to) {
    return;
  }
  event.preventDefault();
  const row = rows[Math.max(0, Math.min(rows.length - 1, to[0]))];
  const next = row[Math.max(0, Math.min(row.length - 1, to[1]))];
  if (next) {
    current.tabIndex = -1;
    next.tabIndex = 0;
    next.focus();
  }
}

function renderProgramRun(prefix, job, words) {
  const status = $(prefix + '-status');
  const download = $(prefix + '-download');
  download.hidden = true;
  $(prefix + '-report').textContent = '';
  $(prefix + '-problems').textContent = '';
  status.dataset.status = '';
  if (job.working) {
    status.textContent = say('working', { name: words.name });
    return;
  }
  if (job.error) {
    status.textContent = job.error;
    return;
  }
  if (!job.result) {
    status.textContent = '';
    return;
  }
  const result = job.result;
  $(prefix + '-report').textContent = shiftJis.decode(result.out);
  $(prefix + '-problems').textContent = words.problems(shiftJis.decode(result.err));
  status.dataset.status = String(result.status);
  status.textContent = words.status(result);
  if (result.made) {
    blobLink(download, result.made, result.newName);
    download.textContent = say('download', { name: result.newName });
    download.hidden = false;
  }
}

function renderPut() {
  const put = state.put;
  $('put-image-name').textContent = put.image ? say('chosen', { name: put.image.name, size: grouped(put.image.size) }) : '';
  $('put-files-names').textContent = put.fileNames.join(', ');
  renderProgramRun('put', put, {
    name: put.image ? put.image.name : '',
    // d88put speaks of the folder it runs in; here the folder is the files chosen.
    problems: (text) => text.replace(/^d88put: (\S+): missing from this folder$/gm,
      (line, name) => say('notChosen', { name })),
    status: (result) => say(result.status === 0 ? 'putDone' : result.status === 1 ? 'putUnreadable' : 'putRefused'),
  });
}

function renderMerge() {
  const merge = state.merge;
  $('merge-names').textContent = merge.dumps.map((dump, k) => `${k + 1}: ${dump.name}`).join(', ');
  renderProgramRun('merge', merge, {
    name: merge.dumps.map((dump) => dump.name).join(', '),
    problems: (text) => text,
    status: (result) => say(result.status === 1 ? 'mergeUnreadable'
      : !result.made ? 'mergeRefused' : result.status === 0 ? 'mergeDone' : 'mergeUnverified'),
  });
}

// ---- What the user does

function chooseImage(files) {
  state.note = '';
  if (files.length > 1) {
    state.note = say('oneWanted');
    render();
    return;
  }
  if (files.length === 1) {
    cutImage(files[0]);
  }
}

const zones = {
  cut: chooseImage,
  'put-image': (files) => {
    state.note = '';
    if (files.length !== 1) {
      state.put.error = say('oneWanted');
    } else {
      state.put.image = files[0];
      state.put.error = '';
    }
    render();
  },
  'put-files': (files) => {
    state.put.files = files;
    state.put.fileNames = files.map((file) => file.name);
    render();
  },
  merge: (files) => {
    state.merge.dumps = files;
    render();
  },
};

function watchInput(id, zone) {
  const input = $(id);
  input.addEventListener('change', () => {
    const files = [...input.files];
    // Cleared, so that choosing the same file again runs it again.
    input.value = '';
    zones[zone](files);
  });
}

watchInput('image', 'cut');
watchInput('put-image', 'put-image');
watchInput('put-files', 'put-files');
watchInput('merge-dumps', 'merge');

// A file dropped on a box goes to that box; one dropped anywhere else is
// never opened by the browser, and the page says where to drop it.
for (const zone of document.querySelectorAll('[data-zone]')) {
  zone.addEventListener('dragover', (event) => {
    event.preventDefault();
    zone.classList.add('over');
  });
  zone.addEventListener('dragleave', () => zone.classList.remove('over'));
  zone.addEventListener('drop', (event) => {
    event.preventDefault();
    event.stopPropagation();
    zone.classList.remove('over');
    zones[zone.dataset.zone]([...event.dataTransfer.files]);
  });
}
document.addEventListener('dragover', (event) => event.preventDefault());
document.addEventListener('drop', (event) => {
  event.preventDefault();
  if (event.dataTransfer.files.length > 0) {
    state.note = say('dropHere');
    render();
  }
});

$('listing-box').addEventListener('toggle', () => {
  if ($('listing-box').open && state.cut && state.look && state.look.listing === null) {
    showListing(jobs.task, state.cut.file).catch(() => {});
  }
});
$('put-run').addEventListener('click', putBack);
$('merge-run').addEventListener('click', mergeDumps);
$('language').addEventListener('change', () => {
  state.language = $('language').value;
  render();
});
$('disk').addEventListener('change', () => {
  const look = state.look;
  const index = Number($('disk').value);
  if (look && state.cut) {
    const file = state.cut.file;
    look.chosen = index;
    look.disk = null;
    render();
    showDisk(newTask(), file, index).catch(() => {});
  }
});
const picture = $('picture');
picture.addEventListener('keydown', moveInGrid);
for (const event of ['focusin', 'pointerover', 'click']) {
  picture.addEventListener(event, (e) => {
    const target = e.target.closest && e.target.closest('.cell');
    if (!target) {
      return;
    }
    tellCell(target);
    if (event === 'focusin') {
      // The grid's one tab stop is the cell last focused.
      for (const other of picture.querySelectorAll('.cell[tabindex="0"]')) {
        other.tabIndex = -1;
      }
      target.tabIndex = 0;
    }
  });
}

render();
// Compiled, and the worker started, while the page waits for a file.
startWorker();
