// What a choice or a drop gives the programs: a File, or a capture of
// several: the files of a folder dropped, or KryoFlux stream files chosen
// together, which the worker puts in one folder, as they lie on a disk.
// The programs tell what each file is; the page only gathers them.

// The names the programs' images and captures go by, for the choosers;
// what a file is, the programs tell from what it holds.
export const IMAGE_NAMES = ['.d88', '.d77', '.d68', '.d98', '.88d', '.1dd', '.imd', '.dim', '.fdi', '.2d', '.2dd', '.2hd',
  '.hdm', '.xdf', '.img', '.ima', '.dsk', '.scp', '.hfe', '.raw'];

// A stream file's name, as the programs take it: digits, a dot, the head
// and ".raw" ("track00.0.raw"); its cylinder and head, or null.
export function streamTrackOf(name) {
  const parts = /(\d{1,3})\.([01])\.raw$/i.exec(name);
  return parts && Number(parts[1]) <= 255 ? { cylinder: Number(parts[1]), head: Number(parts[2]) } : null;
}

// A capture: `files` given to the programs as the folder `name`, or, with
// no name, side by side and named by the first stream file of them.
function captureOf(files, name = null) {
  const order = (file) => {
    const track = streamTrackOf(file.name);
    return track ? 2 * track.cylinder + track.head : Infinity;
  };
  const sorted = [...files].sort((a, b) => order(a) - order(b) || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  return {
    name: name || sorted[0].name,
    folder: name !== null,
    files: sorted,
    size: sorted.reduce((sum, file) => sum + file.size, 0),
  };
}

// The one image of a choice for a box that takes one: a File, a folder's
// capture, or stream files chosen together; null for anything else.
export function oneImageOf(chosen) {
  if (chosen.length === 1) {
    return chosen[0];
  }
  const files = chosen.filter((each) => !each.files);
  if (files.length === chosen.length && files.length > 1 && files.every((file) => streamTrackOf(file.name))) {
    return captureOf(files);
  }
  return null;
}

// What a drop holds: its files, and each folder dropped as the capture of
// the files in it (its own, not those of folders inside). `items` are the
// drop's DataTransferItems, whose entries must be taken while the drop's
// event runs; null where the engine gives no entries.
export function entriesOf(items) {
  const entries = [];
  for (const item of items || []) {
    const entry = item.kind === 'file' && item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
    if (!entry) {
      return null;
    }
    entries.push(entry);
  }
  return entries;
}

function fileOf(entry) {
  return new Promise((resolve, reject) => entry.file(resolve, reject));
}

// Every entry of a folder: a reader gives them a batch at a time.
async function folderEntries(folder) {
  const reader = folder.createReader();
  const all = [];
  for (;;) {
    const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (batch.length === 0) {
      return all;
    }
    all.push(...batch);
  }
}

// The drop's images, from entriesOf: a File for each file, a capture for
// each folder.
export async function droppedImages(entries) {
  const images = [];
  for (const entry of entries) {
    if (entry.isDirectory) {
      const files = [];
      for (const inside of await folderEntries(entry)) {
        if (inside.isFile) {
          files.push(await fileOf(inside));
        }
      }
      images.push(captureOf(files, entry.name));
    } else {
      images.push(await fileOf(entry));
    }
  }
  return images;
}
