// The page's wiring: the state, the jobs and the views made once, and the
// user's doings (choices, drops, clicks, keys) turned into transitions and
// flows. The page reads no image itself: what a disk holds comes from
// d88info --json. The tests watch the page through what it shows and
// through one hook, window.d88page, which counts the flows that settled.
import { TEXTS, say } from './texts.js';
import { makeJobs, describe } from './jobs.js';
import * as model from './state.js';
import { cellAfterKey } from './picture.js';
import { makeCutView, zipName } from './view_cut.js';
import { makeLookView } from './view_look.js';
import { makeProgramView } from './view_programs.js';
import { makeFlows } from './flows.js';
import { zipFiles } from './zip.js';
import { IMAGE_NAMES, oneImageOf, entriesOf, droppedImages } from './capture.js';

function startPage() {
  const $ = (id) => document.getElementById(id);
  const language = (navigator.language || 'en').toLowerCase().startsWith('ja') ? 'ja' : 'en';
  const state = model.initialState(language);
  const jobs = makeJobs($('worker-source').textContent, $('wasm').textContent);
  const look = makeLookView($);
  const views = [makeCutView($), makeProgramView($, 'convert'), look.render, makeProgramView($, 'put'),
    makeProgramView($, 'merge')];
  // Every name the programs read, in either case: a chooser of some
  // systems tells them apart.
  for (const field of document.querySelectorAll('input.images')) {
    field.accept = [...IMAGE_NAMES, ...IMAGE_NAMES.map((name) => name.toUpperCase()), 'application/octet-stream'].join(',');
  }
  let shownLanguage = null;

  function render() {
    if (shownLanguage !== state.language) {
      shownLanguage = state.language;
      document.documentElement.lang = state.language;
      $('language').value = state.language;
      for (const element of document.querySelectorAll('[data-text]')) {
        element.textContent = say(state.language, element.dataset.text);
      }
    }
    for (const view of views) {
      view(state);
    }
  }

  // The tests' one hook: how many flows of each section settled, the
  // status of the last, and for the benchmark the flows' times, how many
  // runs the cut's d88cut job took and what they fetched.
  const hook = {
    settled: { cut: 0, put: 0, merge: 0, convert: 0 },
    status: { cut: null, put: null, merge: null, convert: null },
    times: { files: null, everything: null, put: null, merge: null, convert: null },
    cutRuns: null,
    cutFetches: null,
  };
  window.d88page = hook;
  const flows = makeFlows(state, jobs, render, {
    settled(section, status) {
      hook.status[section] = status;
      hook.settled[section] += 1;
    },
    timed(name, ms, job) {
      hook.times[name] = ms;
      if (job) {
        hook.cutRuns = job.runs;
        hook.cutFetches = job.fetches;
      }
    },
  });

  // ---- Downloads: a link's blob is made when it is about to be used
  // (pointed at, focused, pressed), from what the state holds for it.
  function bytesOf(link) {
    const cut = state.cut && state.cut.result;
    if (link.id === 'zip') {
      return cut && link.download === zipName(state.cut) ? zipFiles(cut.files) : null;
    }
    for (const section of ['put', 'merge', 'convert']) {
      const result = state[section].result;
      if (link.id === section + '-download') {
        return result && result.made && link.download === result.newName ? result.made : null;
      }
    }
    return cut && link.closest('#files') ? cut.files[link.download] || null : null;
  }
  for (const event of ['pointerover', 'focusin', 'mousedown', 'touchstart', 'click']) {
    document.addEventListener(event, (e) => {
      const link = e.target.closest && e.target.closest('a[download]');
      if (link && !link.href.startsWith('blob:')) {
        const bytes = bytesOf(link);
        if (bytes) {
          link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
        }
      }
    }, true);
  }

  // ---- Choices and drops

  // One image, one folder of a capture, or the stream files of one.
  function chooseImage(chosen) {
    const image = oneImageOf(chosen);
    model.noted(state, chosen.length > 0 && !image ? 'oneWanted' : null);
    if (image) {
      flows.cutImage(image);
    } else {
      render();
    }
  }
  const zones = {
    cut: chooseImage,
    'put-image': (files) => {
      model.putImageChosen(state, files);
      render();
    },
    'put-files': (files) => {
      model.putFilesChosen(state, files);
      render();
    },
    merge: (files) => {
      model.dumpsChosen(state, files);
      render();
    },
  };
  // Each box's field shows what the state holds for it: what was chosen
  // there, or dropped on it.
  const fields = { cut: 'image', 'put-image': 'put-image', 'put-files': 'put-files', merge: 'merge-dumps' };
  const held = {
    cut: () => (state.cut ? state.cut.file.files || [state.cut.file] : []),
    'put-image': () => (state.put.image ? [state.put.image] : []),
    'put-files': () => state.put.files || [],
    merge: () => state.merge.dumps,
  };
  function showHeld(zone) {
    const shown = new DataTransfer();
    for (const file of held[zone]()) {
      shown.items.add(file);
    }
    $(fields[zone]).files = shown.files;
  }
  for (const [zone, id] of Object.entries(fields)) {
    const input = $(id);
    input.addEventListener('change', () => zones[zone]([...input.files]));
    // Emptied as the browser's chooser opens, so that choosing the same
    // file again runs it again; what it held is back if none is chosen.
    input.addEventListener('click', () => {
      input.value = '';
    });
    input.addEventListener('cancel', () => showHeld(zone));
  }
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
      const name = zone.dataset.zone;
      // The cut's box takes a folder too, as a capture: its entries are
      // taken now, while the drop lasts, and read after.
      const entries = name === 'cut' ? entriesOf(event.dataTransfer.items) : null;
      const taken = entries && entries.some((entry) => entry.isDirectory)
        ? droppedImages(entries) : Promise.resolve([...event.dataTransfer.files]);
      taken.then((images) => {
        zones[name](images);
        showHeld(name);
      }, (error) => {
        model.noted(state, 'folderUnread', { message: describe(error) });
        render();
      });
    });
  }
  document.addEventListener('dragover', (event) => event.preventDefault());
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    if (event.dataTransfer.files.length > 0) {
      model.noted(state, 'dropHere');
      render();
    }
  });

  // ---- Buttons, the language, the disk and the listing

  $('put-run').addEventListener('click', () => flows.putBack());
  $('merge-run').addEventListener('click', () => flows.mergeDumps());
  $('merge-again').addEventListener('click', () => {
    model.preferChosen(state, Number($('merge-prefer').value));
    flows.mergeDumps();
  });
  $('merge-cut').addEventListener('click', () => flows.cutMade('merge'));
  $('convert-run').addEventListener('click', () => flows.convertImage());
  $('language').addEventListener('change', () => {
    model.languageChosen(state, TEXTS[$('language').value] ? $('language').value : 'en');
    render();
  });
  $('disk').addEventListener('change', () => flows.chooseDisk(Number($('disk').value)));
  $('listing-box').addEventListener('toggle', () => {
    model.listingOpened(state, $('listing-box').open);
    if (state.listingOpen && state.cut && state.look && state.look.listing === null) {
      flows.showListing(jobs.current(), state.cut.file).catch(() => {});
    }
  });

  // ---- The picture's grid: pointed at, tapped or focused, a cell is told
  // in words; the arrow keys move the focus inside.
  const picture = $('picture');
  picture.addEventListener('keydown', (event) => {
    const from = look.indexOf(event.target.closest('.cell'));
    const next = from < 0 ? -1 : cellAfterKey(look.layout(), from, event.key);
    if (next >= 0) {
      event.preventDefault();
      look.cell(next).focus();
    }
  });
  for (const name of ['focusin', 'pointerover', 'click']) {
    picture.addEventListener(name, (event) => {
      const index = look.indexOf(event.target.closest && event.target.closest('.cell'));
      if (index >= 0) {
        if (name === 'focusin') {
          model.cellFocused(state, index);
        } else {
          model.cellTold(state, index);
        }
        render();
      }
    });
  }

  render();
  // Compiled, and the worker started, while the page waits for a file.
  jobs.start();
}

startPage();
