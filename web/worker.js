// The page's worker: runs one program of the module at a time, each run in
// a new instance of the WebAssembly the page compiled once, with its own
// memory and file system, as a fresh process would. An image is read where
// it lies, only where the program asks, from the chunks of it that
// worker_chunks.js keeps; a run that reads a chunk the worker may not read
// itself is run again once the page handed it over, and reads this time
// what it read before and more. A capture of several files (a KryoFlux
// stream set) is one folder of the run's file system, as on a disk.
'use strict';

// A new instance of the module, its streams gathered: made while the
// worker waits, so that a run starts on one at once.
function newInstance() {
  const out = [];
  const err = [];
  const module = {
    instantiateWasm: (imports, receive) => {
      WebAssembly.instantiate(worker.compiled, imports).then((instance) => receive(instance, worker.compiled));
      return {};
    },
    preRun: [() => module.FS.init(null, (byte) => out.push(byte), (byte) => err.push(byte))],
    quit: (status, toThrow) => {
      throw toThrow;
    },
  };
  return createD88(module).then((instance) => ({ instance, out, err }));
}

function takeInstance() {
  const taken = worker.ready || newInstance();
  worker.ready = null;
  return taken;
}

async function runOnce(job, sources, fresh) {
  worker.runs += 1;
  const { instance, out, err } = await fresh;
  const FS = instance.FS;
  FS.filesystems.WORKERFS.reader = reader;
  FS.mkdir('/job');
  // The folder's files under their own names, which the programs look
  // for; the images under theirs, unless a file of the folder has it.
  const inputs = new Set(Object.keys(job.folder || {}));
  for (const [name, bytes] of Object.entries(job.folder || {})) {
    FS.writeFile('/job/' + name, new Uint8Array(bytes));
  }
  const names = [];
  const shown = (name) => name.replace(/[/\0]/g, '_') || 'image';
  let next = 0;
  job.images.forEach((image, k) => {
    const folder = '/in' + k;
    FS.mkdir(folder);
    const files = image.files || [image];
    const blobs = files.map((file, i) => ({ name: image.files ? shown(file.name) : 'image', data: asFile(sources[next + i]) }));
    next += files.length;
    FS.mount(FS.filesystems.WORKERFS, { blobs }, folder);
    if (!image.files || image.folder) {
      // A file, or a folder given, under its own name.
      names.push(uniqueName(shown(image.name), [...names, ...inputs]));
      FS.symlink(image.files ? folder : folder + '/image', '/job/' + names[k]);
    } else {
      // Files given together: each beside the others in the job's folder,
      // the image named by the first.
      for (const blob of blobs) {
        const name = uniqueName(blob.name, [...names, ...inputs]);
        inputs.add(name);
        FS.symlink(folder + '/' + blob.name, '/job/' + name);
      }
      names.push(shown(image.name));
    }
  });
  names.forEach((name) => inputs.add(name));
  // The new image beside the rest, under a name none of them has.
  const newName = job.newName ? uniqueName(job.newName, [...inputs]) : '';
  FS.chdir('/job');
  const args = job.args.map((arg) => (/^@\d+$/.test(arg) ? names[Number(arg.slice(1))] : arg === '@new' ? newName : arg));
  let status;
  try {
    status = instance.callMain(args);
  } catch (error) {
    if (error instanceof MissingChunk) {
      return { missing: error };
    }
    if (error && error.name === 'ExitStatus') {
      status = error.status;
    } else {
      throw error;
    }
  }
  const files = [];
  let made = null;
  // MEMFS lists a folder's names in the order they were made, or last
  // renamed: the order the program wrote its files.
  for (const name of FS.readdir('/job')) {
    const path = '/job/' + name;
    if (name === '.' || name === '..' || inputs.has(name) || !FS.isFile(FS.lstat(path).mode)) {
      continue;
    }
    if (name === newName) {
      made = FS.readFile(path).buffer;
    } else {
      files.push([name, FS.readFile(path).buffer]);
    }
  }
  return { result: { status, out: new Uint8Array(out).buffer, err: new Uint8Array(err).buffer, files, made, newName } };
}

function uniqueName(name, taken) {
  let unique = name;
  while (taken.includes(unique)) {
    unique = '_' + unique;
  }
  return unique;
}

// The files of a job's images, one after the other: an image of several
// files (a capture's) gives each of them.
function filesOf(job) {
  return job.images.flatMap((image) => image.files || [image]);
}

async function runJob(job) {
  const sources = filesOf(job).map(imageFor);
  const firstRun = worker.runs + 1;
  // What was fetched, a list of [file, start, end] for each time: the
  // benchmark reads the same to know what the reading alone costs.
  const fetches = [];
  worker.job = { sources, fetches };
  // An instance made while the head of each file not read before is read.
  const made = takeInstance();
  await Promise.all(sources.map((source, k) => {
    if (source.chunks.size > 0 || source.size === 0) {
      return null;
    }
    source.lastStart = 0;
    source.lastEnd = Math.min(source.size, kHead);
    return fetchRanges(job.id, k, source, [[0, Math.min(source.size, kHead)]]);
  }));
  for (let instance = made; ; instance = takeInstance()) {
    const done = await runOnce(job, sources, instance);
    if (done.result) {
      worker.job = null;
      trim(kKept, Infinity);
      return { ...done.result, runs: worker.runs - firstRun + 1, fetches };
    }
    const { source, at } = done.missing;
    const k = sources.indexOf(source);
    trim(kKept, worker.runs);
    if (chunksKept().kept > kMostHeld) {
      throw new Error(`${job.images.length === 1 ? job.images[0].name : 'the images'} would need more than ` +
        `${kMostHeld >> 20} MiB of memory at once in this browser`);
    }
    const ranges = stretchesAfterMiss(source, at);
    await fetchRanges(job.id, k, source, ranges);
  }
}

self.onmessage = async ({ data }) => {
  if (data.type === 'init') {
    worker.compiled = data.module;
    worker.ready = newInstance();
    // Whether this worker may read a Blob of the page's tells whether it
    // may read a File: an engine that lets it read none lets it read no
    // Blob either.
    worker.readsFiles = await data.probe.arrayBuffer().then(() => null, () => false);
    self.postMessage({ type: 'ready' });
    return;
  }
  if (data.type === 'bytes') {
    const asked = worker.asked.get(data.ask);
    if (asked && asked.id === data.id) {
      worker.asked.delete(data.ask);
      if (data.error) {
        asked.reject(new Error(data.error));
      } else {
        asked.resolve(data.parts);
      }
    }
    return;
  }
  try {
    const result = await runJob(data);
    const transfer = [result.out, result.err, ...result.files.map(([, bytes]) => bytes)];
    if (result.made) {
      transfer.push(result.made);
    }
    self.postMessage({ type: 'done', id: data.id, ...result }, transfer);
    worker.ready = worker.ready || newInstance();
  } catch (error) {
    worker.job = null;
    self.postMessage({ type: 'failed', id: data.id, message: String((error && error.message) || error) });
  }
};
