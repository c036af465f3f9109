// The jobs: one worker, which runs one program of the module at a time,
// and the page's side of its protocol. A job is a message in and a message
// out; a new task ends the job of the one before it, with its worker, and
// the next job starts a worker anew. Where the worker may not read the
// chosen File, it asks the page for the stretches of it a job needs, and
// the page reads them and hands them over. An image is a File, or a
// capture of several (see capture.js).

export class Superseded extends Error {}

// The jobs of a page: `workerSource` is the worker's script, `wasmBase64`
// the module's WebAssembly, gzip-compressed.
export function makeJobs(workerSource, wasmBase64) {
  const jobs = {
    module: null, // the WebAssembly, compiled once
    worker: null,
    ready: null, // resolves when the worker has the module
    pending: null, // {id, files, resolve, reject}: the files of the job's images, in order
    nextId: 1,
    task: 0, // the newest task; older ones are superseded
    // Each File a token of its own, by which the worker keeps what it read.
    tokens: new WeakMap(),
    nextToken: 1,
  };

  function compiledModule() {
    if (!jobs.module) {
      const text = atob(wasmBase64);
      const bytes = new Uint8Array(text.length);
      for (let i = 0; i < text.length; ++i) {
        bytes[i] = text.charCodeAt(i);
      }
      const wasm = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
      jobs.module = new Response(wasm).arrayBuffer().then((unpacked) => WebAssembly.compile(unpacked));
    }
    return jobs.module;
  }

  // Ends the job running, and its worker, with `error`.
  function failPending(error) {
    const pending = jobs.pending;
    jobs.pending = null;
    if (jobs.worker) {
      jobs.worker.terminate();
      jobs.worker = null;
    }
    if (pending) {
      pending.reject(error);
    }
  }

  // The stretches of an image a job needs, read and handed to the worker.
  async function giveBytes(pending, { ask, image, ranges }) {
    const file = pending.files[image];
    const worker = jobs.worker;
    try {
      const parts = await Promise.all(ranges.map(([from, to]) => file.slice(from, to).arrayBuffer()));
      if (jobs.pending === pending) {
        worker.postMessage({ type: 'bytes', id: pending.id, ask, parts: ranges.map(([from], k) => [from, parts[k]]) }, parts);
      }
    } catch (error) {
      if (jobs.pending === pending) {
        worker.postMessage({ type: 'bytes', id: pending.id, ask, error: describe(error) });
      }
    }
  }

  function onWorkerMessage({ data }) {
    const pending = jobs.pending;
    if (!pending || data.id !== pending.id) {
      return;
    }
    if (data.type === 'need') {
      giveBytes(pending, data);
      return;
    }
    jobs.pending = null;
    if (data.type === 'failed') {
      pending.reject(new Error(data.message));
    } else {
      pending.resolve(data);
    }
  }

  function start() {
    const worker = new Worker(URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' })));
    jobs.worker = worker;
    let failed = null;
    jobs.ready = compiledModule().then((module) => new Promise((resolve, reject) => {
      failed = reject;
      worker.onmessage = ({ data }) => {
        if (data.type === 'ready') {
          failed = null;
          worker.onmessage = onWorkerMessage;
          resolve();
        }
      };
      worker.postMessage({ type: 'init', module, probe: new Blob([new Uint8Array([1, 2, 3])]) });
    }));
    // A worker that stops ends the job it runs, or the wait for it to start.
    worker.onerror = (event) => {
      event.preventDefault();
      if (failed) {
        failed(new Error(event.message || 'the worker did not start'));
        jobs.worker = null;
      }
      failPending(new Error(event.message || 'the worker stopped'));
    };
  }

  // A new task: the one before it is over. A job still running for it is
  // ended with its worker.
  function newTask() {
    jobs.task += 1;
    if (jobs.pending) {
      failPending(new Superseded());
    }
    return jobs.task;
  }

  function tokenOf(file) {
    if (!jobs.tokens.has(file)) {
      jobs.tokens.set(file, jobs.nextToken++);
    }
    return jobs.tokens.get(file);
  }

  function fileGiven(file) {
    return { name: file.name, size: file.size, token: tokenOf(file), file };
  }

  // Runs one program of the module for `task`: `args` with "@k" for image
  // k, "@new" for the new image; `folder` files beside the images. A
  // capture's files are in a folder of its name (`folder` true), or else
  // beside the others, the image named by the first.
  // Resolves to {status, out, err, files, made, newName}, the files in the
  // order the program wrote them; rejects with Superseded when a newer
  // task began, or with the reason it failed.
  async function run(task, args, images, folder = {}, newName = '') {
    if (task !== jobs.task) {
      throw new Superseded();
    }
    if (!jobs.worker) {
      start();
    }
    await jobs.ready;
    if (task !== jobs.task) {
      throw new Superseded();
    }
    const id = jobs.nextId++;
    const given = images.map((image) => (image.files
      ? { name: image.name, folder: image.folder, files: image.files.map(fileGiven) }
      : fileGiven(image)));
    const files = images.flatMap((image) => image.files || [image]);
    const reply = await new Promise((resolve, reject) => {
      jobs.pending = { id, files, resolve, reject };
      jobs.worker.postMessage({ type: 'job', id, args, images: given, folder, newName });
    });
    const written = {};
    for (const [name, bytes] of reply.files) {
      written[name] = new Uint8Array(bytes);
    }
    return {
      status: reply.status,
      out: new Uint8Array(reply.out),
      err: new Uint8Array(reply.err),
      files: written,
      made: reply.made ? new Uint8Array(reply.made) : null,
      newName: reply.newName,
      runs: reply.runs,
      fetches: reply.fetches,
    };
  }

  return { start, newTask, run, current: () => jobs.task };
}

export function describe(error) {
  return String((error && error.message) || error).replace(/\.$/, '');
}
