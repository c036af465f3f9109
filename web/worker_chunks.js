// The worker's chunks of the images its jobs read: each image in chunks of
// 64 KiB, kept from one job to the next (a listing after a cut reads what
// the cut read), read by the programs through WORKERFS. Where the worker
// may read the File itself, a chunk it lacks is read there and then, with
// those it expects to be read next, and the run goes on; at most 64 MiB
// are kept, the chunks read longest ago dropped first, since any of them
// can be read again at once. Where it may not (WebKitGTK's workers, on a
// page opened from disk), a read of a chunk it lacks ends the run: the
// worker asks the page for it, with those it expects next, and runs the
// program again; a chunk the last run read is then never dropped during
// its job, so every run gets further, and a job that would need more than
// 512 MiB of them at once ends in words. worker.js runs the jobs.
'use strict';

const kChunk = 64 << 10;
const kHead = 1 << 20; // read at once from an image not read before
const kMostAhead = 16 << 20; // of one stretch read in order
const kKept = 64 << 20; // of chunks kept once a job is over, or while one reads them itself
const kMostHeld = 512 << 20; // of chunks a run the page hands them to may need at once

const worker = {
  compiled: null,
  // Whether this worker may read a File itself: not known until it tries,
  // or reads its probe; an engine either lets it read every File or none.
  readsFiles: null,
  ready: null, // an instance made ahead, for the next run
  runs: 0, // every run counted, to tell which chunks the last one read
  reads: 0, // every read of a chunk counted, to tell which were read longest ago
  job: null, // the job running, whose fetches are counted
  images: new Map(), // by the page's token of the File
  asked: new Map(), // what is asked of the page, by the number of the asking
  asks: 0,
};

// A read of a chunk the worker does not have and may not read itself ends
// the run: `at` is the first byte it wanted.
class MissingChunk extends Error {
  constructor(source, at) {
    super('missing bytes');
    this.source = source;
    this.at = at;
  }
}

function imageFor(image) {
  let source = worker.images.get(image.token);
  if (!source) {
    source = {
      size: image.size, file: image.file, chunks: new Map(),
      // How its chunks were asked for: the last stretch read, and the
      // last misses apart from it with the distance between them.
      lastStart: -1, lastEnd: -1, ahead: kChunk, lastMiss: -1, stride: 0, guessed: 0,
    };
    worker.images.set(image.token, source);
  }
  return source;
}

// The chunk of `source` at `start`, marked as read by this run, for a
// read from byte `at`: read from the File there and then where the worker
// may, else the run ends.
function chunkAt(source, start, at) {
  let chunk = source.chunks.get(start);
  if (!chunk && worker.readsFiles !== false && readAtOnce(source, at)) {
    chunk = source.chunks.get(start);
  }
  if (!chunk) {
    throw new MissingChunk(source, at);
  }
  chunk.run = worker.runs;
  chunk.read = ++worker.reads;
  return chunk.bytes;
}

// Reads the stretches after a miss at `at` from the File itself, at once;
// false where this worker may not (it then asks the page, between runs).
function readAtOnce(source, at) {
  const ranges = stretchesAfterMiss(source, at);
  try {
    worker.fileReader = worker.fileReader || new FileReaderSync();
    for (const [from, to] of ranges) {
      keep(source, from, worker.fileReader.readAsArrayBuffer(source.file.slice(from, to)));
    }
  } catch (error) {
    // Some engines let no worker of a page opened from disk read a File.
    worker.readsFiles = false;
    return false;
  }
  worker.readsFiles = true;
  noteFetch(source, ranges);
  dropOldest(kKept);
  return true;
}

// The fetches of the job running, for the benchmark: [image, start, end]
// lists, one a fetch.
function noteFetch(source, ranges) {
  if (worker.job) {
    const k = worker.job.sources.indexOf(source);
    worker.job.fetches.push(ranges.map(([from, to]) => [k, from, to]));
  }
}

// What WORKERFS takes for a File: a size, and slices that the reader below
// reads.
function asFile(source) {
  return {
    size: source.size,
    slice(start, end) {
      const to = Math.min(end, source.size);
      return { start, end: to, size: Math.max(0, to - start), source };
    },
  };
}

const reader = {
  readAsArrayBuffer(slice) {
    const out = new Uint8Array(slice.size);
    for (let at = slice.start; at < slice.end;) {
      const start = at - (at % kChunk);
      const bytes = chunkAt(slice.source, start, at);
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

// The stretches to fetch after a miss at byte `at`: more and more in
// order when the program reads on from the last stretch; and when it
// jumps about as far as the time before, the chunks about as far again
// ahead, twice as many each time the guess was right. (A program reads
// through a buffer of its own, so its jumps differ by a little.) Where a
// miss costs a run from the start, a file read in order from its start (a
// capture decoded track after track) is fetched three times as far ahead
// as it was read, so that it takes a few runs, not one every 16 MiB.
function stretchesAfterMiss(source, at) {
  const chunkOf = (position) => position - (position % kChunk);
  const start = chunkOf(at);
  const ranges = [];
  if (start >= source.lastStart && start <= source.lastEnd) {
    const readInOrder = worker.readsFiles === false && source.lastMiss < 0 ? 3 * start : 0;
    source.ahead = Math.min(Math.max(source.ahead * 2, readInOrder), kMostAhead * (readInOrder ? 4 : 1));
  } else {
    source.ahead = kChunk;
    const right = source.stride > 0 &&
      Math.abs(at - (source.lastMiss + (source.guessed + 1) * source.stride)) <= kChunk / 2;
    if (right) {
      source.guessed = Math.min(Math.max(2, 2 * source.guessed), 64);
    } else {
      source.stride = source.lastMiss >= 0 ? at - source.lastMiss : 0;
      source.guessed = 0;
    }
    source.lastMiss = at;
    for (let k = 1; k <= source.guessed && at + k * source.stride < source.size; ++k) {
      const guess = at + k * source.stride;
      ranges.push([chunkOf(Math.max(0, guess - kChunk / 2)), chunkOf(guess + kChunk / 2) + kChunk]);
    }
  }
  ranges.unshift([start, start + source.ahead]);
  source.lastStart = start;
  source.lastEnd = start + source.ahead;
  return ranges.map(([from, to]) => [from, Math.min(to, source.size)]);
}

// Keeps fetched bytes as chunks, for this run and the next.
function keep(source, from, bytes) {
  for (let at = 0; at < bytes.byteLength; at += kChunk) {
    if (!source.chunks.has(from + at)) {
      source.chunks.set(from + at, { bytes: bytes.slice(at, at + kChunk), run: worker.runs + 1, read: ++worker.reads });
    }
  }
}

// Every chunk kept, with its image, and how many bytes they hold.
function chunksKept() {
  const all = [];
  let kept = 0;
  for (const source of worker.images.values()) {
    for (const [start, chunk] of source.chunks) {
      kept += chunk.bytes.byteLength;
      all.push({ source, start, chunk });
    }
  }
  return { all, kept };
}

// Drops chunks, the lowest `order` ('read' or 'run') first, until at most
// `most` bytes are kept, never one of run `keepFrom` or later.
function dropChunks(most, order, keepFrom = Infinity) {
  let { all, kept } = chunksKept();
  if (kept <= most) {
    return;
  }
  all.sort((a, b) => a.chunk[order] - b.chunk[order]);
  for (const { source, start, chunk } of all) {
    if (kept <= most || chunk.run >= keepFrom) {
      break;
    }
    source.chunks.delete(start);
    kept -= chunk.bytes.byteLength;
  }
}

// Drops the chunks read longest ago until at most `most` bytes are kept:
// a worker that reads the File itself reads any of them again at once.
function dropOldest(most) {
  dropChunks(most, 'read');
}

// Drops the chunks of the earliest runs until at most `most` bytes are
// kept, never one of run `keepFrom` or later; a job over, the images left
// with none go too.
function trim(most, keepFrom) {
  dropChunks(most, 'run', keepFrom);
  if (keepFrom !== Infinity) {
    return;
  }
  for (const [token, source] of worker.images) {
    if (source.chunks.size === 0) {
      worker.images.delete(token);
    }
  }
}

// Fetches `ranges` of image `index` of job `id`: from its File where this
// worker may read it, else from the page.
async function fetchRanges(id, index, source, ranges) {
  noteFetch(source, ranges);
  if (worker.readsFiles !== false) {
    try {
      const parts = await Promise.all(ranges.map(([from, to]) => source.file.slice(from, to).arrayBuffer()));
      ranges.forEach(([from], k) => keep(source, from, parts[k]));
      worker.readsFiles = true;
      return;
    } catch (error) {
      // Some engines let no worker of a page opened from disk read a File.
      worker.readsFiles = false;
    }
  }
  const parts = await new Promise((resolve, reject) => {
    const ask = ++worker.asks;
    worker.asked.set(ask, { id, resolve, reject });
    self.postMessage({ type: 'need', id, ask, image: index, ranges });
  });
  for (const [from, bytes] of parts) {
    keep(source, from, bytes);
  }
}

// One run of the job: its images under their own names in the job's
// folder, `folder` files beside them, the program run with `args` (where
// "@k" is image k's name and "@new" the new image's), and what it leaves:
// its streams, its status, the files it wrote in the order it wrote them
// and the new image it made; or the chunk it missed.
