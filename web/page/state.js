// The page's one state, and its transitions. A transition replaces the
// section it changes with a new object, so that a view redraws a section
// only when it is another object than the one it drew. A job's results
// are taken only by the task that started it: a flow that a later task
// ended changes nothing but its own section's "working", which it clears.
// Words are kept as keys of the page's texts, so that a change of
// language shows them anew.

export function initialState(language) {
  return {
    language,
    note: null, // {key, values}: a word about a drop
    cut: null, // {task, file, working, ended, result, problem}: file a File or a capture
    // {task, doc, chosen, disk, listing, told, stop}: told is the cell
    // whose words are shown, stop the grid's tab stop.
    look: null,
    listingOpen: false,
    put: { ...idle(), image: null, files: null },
    // d88conv of the image the cut shows.
    convert: idle(),
    // prefer: the dump whose copies win (--prefer), once clean copies differed.
    merge: { ...idle(), dumps: [], prefer: null },
  };
}

function idle() {
  return { task: 0, working: false, ended: false, result: null, problem: null };
}

function change(state, section, changes) {
  state[section] = { ...state[section], ...changes };
}

// Whether `section` is still the one `task` started.
function owns(state, section, task) {
  return state[section] !== null && state[section].task === task;
}

export function languageChosen(state, language) {
  state.language = language;
}

export function noted(state, key, values = {}) {
  state.note = key ? { key, values } : null;
}

// ---- Cut, and what is on the image

export function cutStarted(state, task, file) {
  state.note = null;
  state.cut = { task, file, working: true, ended: false, result: null, problem: null };
  state.look = null;
  state.convert = idle();
}

// What d88info --json said of the image: the disk to show first is the
// one d88cut cuts, and its picture the listing's own, unless its bounds
// left the disk's tracks out.
export function lookGave(state, task, doc) {
  if (!owns(state, 'cut', task)) {
    return;
  }
  const chosen = doc ? Math.max(doc.knownDisk, 0) : 0;
  const listed = doc && doc.disks.find((disk) => disk.index === chosen);
  const disk = listed && !doc.listingStopped ? listed : null;
  state.look = { task, working: false, ended: false, doc, chosen, disk, listing: null, told: null, stop: 0 };
}

// The listing and a disk's picture are of the image the cut shows.
export function listingGave(state, file, text) {
  if (state.look && state.cut.file === file) {
    change(state, 'look', { listing: text });
  }
}

export function diskChosen(state, task, index) {
  change(state, 'look', { task, working: true, ended: false, chosen: index, disk: null, told: null, stop: 0 });
}

export function diskGave(state, file, index, disk) {
  if (state.look && state.cut.file === file && state.look.chosen === index) {
    change(state, 'look', { disk });
  }
}

export function cellTold(state, index) {
  if (state.look && state.look.told !== index) {
    change(state, 'look', { told: index });
  }
}

export function cellFocused(state, index) {
  if (state.look && (state.look.stop !== index || state.look.told !== index)) {
    change(state, 'look', { stop: index, told: index });
  }
}

export function listingOpened(state, open) {
  state.listingOpen = open;
}

// ---- Put back and merge: a section of its own each

export function putImageChosen(state, files) {
  state.note = null;
  if (files.length !== 1) {
    change(state, 'put', { problem: { key: 'oneWanted' } });
  } else {
    change(state, 'put', { image: files[0], problem: null });
  }
}

export function putFilesChosen(state, files) {
  change(state, 'put', { files });
}

export function dumpsChosen(state, dumps) {
  change(state, 'merge', { dumps, prefer: null });
}

// The dump whose copies win, from 1; null for none.
export function preferChosen(state, prefer) {
  change(state, 'merge', { prefer });
}

// A run of d88put, d88merge or d88conv: `section` is "put", "merge" or "convert".
export function runRefused(state, section, key) {
  change(state, section, { result: null, problem: { key }, ended: false });
}

export function runStarted(state, section, task) {
  change(state, section, { task, working: true, ended: false, result: null, problem: null });
}

export function runGave(state, section, task, result) {
  if (owns(state, section, task)) {
    change(state, section, { result });
  }
}

export function runFailed(state, section, task, key, values) {
  if (owns(state, section, task)) {
    change(state, section, { problem: { key, values } });
  }
}

// ---- Every flow ends here, however it ended.

export function flowEnded(state, section, task, superseded) {
  if (owns(state, section, task) && state[section].working) {
    change(state, section, { working: false, ended: superseded });
  }
}
