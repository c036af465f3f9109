// What each choice runs: the jobs of a cut (d88cut, then d88info for the
// picture and the listing), of a disk chosen, of a conversion, of a put
// back and of a merge, each taking its results into the state. Every flow ends in a `finally`
// that clears its section's "working", however it ended; a flow that a
// later task ended is not counted as settled.
import { Superseded, describe } from './jobs.js';
import * as model from './state.js';
import { decodeOutput } from './output.js';
import { unzipFiles } from './zip.js';
import { stem, namesOf } from './view_cut.js';

const utf8 = new TextDecoder('utf-8');

// The D88 an image is converted to: named after it, "disk.imd" as
// "disk.d88", unless that is its own name.
export function convertedName(name) {
  const d88 = stem(name) + '.d88';
  return d88.toLowerCase() === name.toLowerCase() ? stem(name) + '-converted.d88' : d88;
}

// The files to put back: those chosen, and what each .zip among them holds.
async function filesToPut(chosen) {
  const files = {};
  for (const file of chosen) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (/\.zip$/i.test(file.name)) {
      Object.assign(files, await unzipFiles(bytes));
    } else {
      files[file.name] = bytes;
    }
  }
  return files;
}

// `hook` hears of every flow that settled and of the cut's times.
export function makeFlows(state, jobs, render, hook) {
  async function showListing(task, file) {
    if (state.look && state.look.listing === null) {
      const listing = await jobs.run(task, ['d88info', '@0'], [file]);
      model.listingGave(state, file, decodeOutput(listing.out, namesOf(file)) + decodeOutput(listing.err, namesOf(file)));
      render();
    }
  }

  // The picture of one disk, from d88info --json --disk N: any disk, the
  // 64th too, whatever the whole listing left out.
  async function showDisk(task, file, index) {
    const json = await jobs.run(task, ['d88info', '--json', '--disk', String(index), '@0'], [file]);
    if (json.status === 0) {
      const doc = JSON.parse(utf8.decode(json.out));
      model.diskGave(state, file, index, doc.disks.find((disk) => disk.index === index) || null);
    }
    render();
  }

  async function cutImage(file) {
    const task = jobs.newTask();
    const handed = performance.now();
    model.cutStarted(state, task, file);
    render();
    let superseded = false;
    try {
      const cut = await jobs.run(task, ['d88cut', '@0'], [file]);
      model.runGave(state, 'cut', task, cut);
      render();
      // The files, and the zip, are ready: the benchmark counts from here.
      hook.timed('files', performance.now() - handed, cut);
      // Let the browser show them before the listing's jobs run.
      await new Promise((resolve) => setTimeout(resolve, 0));
      const json = await jobs.run(task, ['d88info', '--json', '@0'], [file]);
      const doc = json.status === 0 ? JSON.parse(utf8.decode(json.out)) : null;
      model.lookGave(state, task, doc);
      render();
      if (doc && doc.looksLikeD88 && doc.disks.length > 0 && !state.look.disk) {
        await showDisk(task, file, state.look.chosen);
      }
      if (state.listingOpen) {
        await showListing(task, file);
      }
    } catch (error) {
      superseded = error instanceof Superseded;
      if (!superseded) {
        model.runFailed(state, 'cut', task, 'failed', { message: describe(error) });
      }
    } finally {
      model.flowEnded(state, 'cut', task, superseded);
      render();
      if (!superseded) {
        hook.timed('everything', performance.now() - handed);
        hook.settled('cut', state.cut.result ? state.cut.result.status : null);
      }
    }
  }

  async function chooseDisk(index) {
    if (!state.look || !state.cut) {
      return;
    }
    const file = state.cut.file;
    const task = jobs.newTask();
    model.diskChosen(state, task, index);
    render();
    let superseded = false;
    try {
      await showDisk(task, file, index);
    } catch (error) {
      superseded = error instanceof Superseded;
    } finally {
      model.flowEnded(state, 'look', task, superseded);
      render();
    }
  }

  // A run of d88put, d88merge or d88conv in `section`: `prepare` gives the
  // job's images, arguments, folder and new image's name, or throws.
  async function makeImage(section, prepare) {
    const started = performance.now();
    const task = jobs.newTask();
    model.runStarted(state, section, task);
    render();
    let superseded = false;
    try {
      const { images, args, folder, newName, badFolder } = await prepare();
      if (badFolder) {
        model.runFailed(state, section, task, 'badZip', { message: describe(badFolder) });
        return;
      }
      model.runGave(state, section, task, await jobs.run(task, args, images, folder, newName));
    } catch (error) {
      superseded = error instanceof Superseded;
      if (!superseded) {
        model.runFailed(state, section, task, 'failed', { message: describe(error) });
      }
    } finally {
      model.flowEnded(state, section, task, superseded);
      render();
      if (!superseded) {
        hook.timed(section, performance.now() - started);
        hook.settled(section, state[section].result ? state[section].result.status : null);
      }
    }
  }

  function putBack() {
    const { image, files } = state.put;
    if (!image || !files || files.length === 0) {
      model.runRefused(state, 'put', 'chooseBoth');
      render();
      hook.settled('put', null);
      return Promise.resolve();
    }
    return makeImage('put', async () => {
      let folder = null;
      try {
        folder = await filesToPut(files);
      } catch (error) {
        return { badFolder: error };
      }
      const newName = stem(image.name) + '-edited.d88';
      return { images: [image], args: ['d88put', '@0', '@new'], folder, newName };
    });
  }

  // d88merge of the dumps chosen, with --prefer where a dump was chosen to
  // win.
  function mergeDumps() {
    const { dumps, prefer } = state.merge;
    if (dumps.length < 2) {
      model.runRefused(state, 'merge', 'chooseDumps');
      render();
      hook.settled('merge', null);
      return Promise.resolve();
    }
    return makeImage('merge', async () => ({
      images: dumps,
      args: ['d88merge', ...(prefer ? ['--prefer', String(prefer)] : []), '-o', '@new', ...dumps.map((dump, k) => '@' + k)],
      folder: {},
      newName: stem(dumps[0].name) + '-merged.d88',
    }));
  }

  // d88conv of the image the cut shows, as a D88 named after it.
  function convertImage() {
    const image = state.cut && state.cut.file;
    if (!image) {
      return Promise.resolve();
    }
    return makeImage('convert', async () => ({
      images: [image], args: ['d88conv', '@0', '@new'], folder: {}, newName: convertedName(image.name),
    }));
  }

  // The image a section made, cut as if it were chosen.
  function cutMade(section) {
    const result = state[section].result;
    if (result && result.made) {
      return cutImage(new File([result.made], result.newName));
    }
    return Promise.resolve();
  }

  return { cutImage, chooseDisk, showListing, putBack, mergeDumps, convertImage, cutMade };
}
