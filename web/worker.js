// The page's worker: runs one program of the module at a time, each job in
// a new instance of the WebAssembly the page compiled once, with its own
// memory and file system, as a fresh process would. An image is read where
// it lies, only where the program asks, through WORKERFS: from the chosen
// File itself where this worker may read it, or else from the chunks of it
// the page has read, and when the program asks for bytes the page has not
// read yet, the job ends by saying which, for the page to read them and
// run it again.
'use strict';

let compiled = null;

// A read of bytes the page has not read yet ends the job.
class MissingBytes extends Error {
  constructor(image, start, end) {
    super('missing bytes');
    this.image = image;
    this.start = start;
    this.end = end;
  }
}

// An image as the jobs read it: in chunks of 1 MiB, kept from one job to
// the next (a listing after a cut reads what the cut read), each read from
// the File itself where this worker may read it, or else handed over by
// the page. At most kKept bytes of chunks are kept; the oldest go first.
const kChunk = 1 << 20;
const kKept = 64 << 20;
const images = new Map(); // by the page's token of the File

function imageFor(image) {
  let source = images.get(image.token);
  if (!source) {
    source = { size: image.size, file: image.file || null, chunks: new Map(), kept: 0 };
    images.set(image.token, source);
    for (const token of images.keys()) {
      if (images.size <= 4) {
        break;
      }
      images.delete(token);
    }
  }
  for (const [start, bytes] of image.chunks || []) {
    if (!source.chunks.has(start)) {
      keep(source, start, bytes);
    }
  }
  return source;
}

function keep(source, start, bytes) {
  source.chunks.set(start, bytes);
  source.kept += bytes.byteLength;
  for (const [oldest, old] of source.chunks) {
    if (source.kept <= kKept) {
      break;
    }
    source.chunks.delete(oldest);
    source.kept -= old.byteLength;
  }
}

// What WORKERFS takes for a File: a size, and slices that the reader below
// reads.
function asFile(index, source) {
  return {
    size: source.size,
    slice(start, end) {
      const to = Math.min(end, source.size);
      return { index, start, end: to, size: Math.max(0, to - start), source };
    },
  };
}

const reader = {
  fileReader: null,
  chunk(slice, start) {
    const source = slice.source;
    let bytes = source.chunks.get(start);
    if (bytes === undefined) {
      if (!source.file) {
        throw new MissingBytes(slice.index, start, Math.min(start + kChunk, source.size));
      }
      this.fileReader = this.fileReader || new FileReaderSync();
      bytes = this.fileReader.readAsArrayBuffer(source.file.slice(start, Math.min(start + kChunk, source.size)));
      keep(source, start, bytes);
    }
    return bytes;
  },
  readAsArrayBuffer(slice) {
    const out = new Uint8Array(slice.size);
    for (let at = slice.start; at < slice.end;) {
      const start = at - (at % kChunk);
      const bytes = this.chunk(slice, start);
      const take = Math.min(start + bytes.byteLength, slice.end) - at;
      if (take <= 0) {
        break;
      }
      out.set(new Uint8Array(bytes, at - start, take), at - slice.start);
      at += take;
    }
    return out.buffer;
  },
};

function removeTree(FS, path) {
  for (const name of FS.readdir(path)) {
    if (name === '.' || name === '..') {
      continue;
    }
    const inner = path + '/' + name;
    if (FS.isDir(FS.lstat(inner).mode)) {
      removeTree(FS, inner);
      FS.rmdir(inner);
    } else {
      FS.unlink(inner);
    }
  }
}

// One job: `images` (each a File or {size, chunks}) under their own names
// in the job's folder, `folder` files beside them, the program run with
// `args` (where "@k" is image k's name and "@new" the new image's path),
// and what it leaves: its streams, its status, the files it wrote and the
// new image it made.
async function runJob(job) {
  const out = [];
  const err = [];
  const module = {
    instantiateWasm: (imports, receive) => {
      WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled));
      return {};
    },
    preRun: [() => module.FS.init(null, (byte) => out.push(byte), (byte) => err.push(byte))],
    quit: (status, toThrow) => {
      throw toThrow;
    },
  };
  const instance = await createD88(module);
  const FS = instance.FS;
  const WORKERFS = FS.filesystems.WORKERFS;
  WORKERFS.reader = reader;
  FS.mkdir('/job');
  FS.mkdir('/out');
  const names = [];
  job.images.forEach((image, k) => {
    const folder = '/in' + k;
    FS.mkdir(folder);
    FS.mount(WORKERFS, { blobs: [{ name: 'image', data: asFile(k, imageFor(image)) }] }, folder);
    // The image under its own name, as the programs show it.
    let name = image.name.replace(/[\/\0]/g, '_') || 'image';
    while (names.includes(name)) {
      name = '_' + name;
    }
    names.push(name);
    FS.symlink(folder + '/image', '/job/' + name);
  });
  for (const [name, bytes] of Object.entries(job.folder || {})) {
    FS.writeFile('/job/' + name, new Uint8Array(bytes));
  }
  FS.chdir('/job');
  const args = job.args.map((arg) => (/^@\d+$/.test(arg) ? names[Number(arg.slice(1))]
    : arg === '@new' ? '/out/' + (job.newName || 'new.d88') : arg));
  let status;
  try {
    status = instance.callMain(args);
  } catch (error) {
    if (error instanceof MissingBytes) {
      return { id: job.id, missing: { image: error.image, start: error.start, end: error.end } };
    }
    if (error && error.name === 'ExitStatus') {
      status = error.status;
    } else {
      throw error;
    }
  }
  const files = {};
  const transfer = [];
  for (const name of FS.readdir('/job').sort()) {
    const path = '/job/' + name;
    // The images are links, the folder's files its inputs: neither is output.
    if (name === '.' || name === '..' || (job.folder && name in job.folder) ||
        !FS.isFile(FS.lstat(path).mode)) {
      continue;
    }
    files[name] = FS.readFile(path).buffer;
    transfer.push(files[name]);
  }
  let made = null;
  const newPath = '/out/' + (job.newName || 'new.d88');
  if (FS.analyzePath(newPath).exists) {
    made = FS.readFile(newPath).buffer;
    transfer.push(made);
  }
  const result = { id: job.id, status, out: new Uint8Array(out).buffer, err: new Uint8Array(err).buffer, files, made };
  transfer.push(result.out, result.err);
  return { result, transfer };
}

self.onmessage = async ({ data }) => {
  if (data.type === 'init') {
    compiled = data.module;
    // Whether this worker may read a File the page hands it: some engines
    // let a worker of a page opened from disk read none.
    let readsFiles = false;
    try {
      readsFiles = new FileReaderSync().readAsArrayBuffer(data.probe).byteLength === data.probe.size;
    } catch (error) {
      readsFiles = false;
    }
    self.postMessage({ type: 'ready', readsFiles });
    return;
  }
  try {
    const done = await runJob(data);
    if (done.missing) {
      self.postMessage({ type: 'missing', ...done });
    } else {
      self.postMessage({ type: 'done', ...done.result }, done.transfer);
    }
  } catch (error) {
    self.postMessage({ type: 'failed', id: data.id, message: String((error && error.message) || error) });
  }
};
