// The picture of a disk: one row a cylinder, side 0 then side 1, one cell
// a sector in track order, in the colour and with the number of its file.
// A sector of a file that is not on its track is a dashed gap in its place
// among the others; one that is there but that d88cut's run stopped
// before is in its file's colour with a dashed edge. It is laid out from
// d88info's JSON of the disk, drawn once for that disk, and told in words
// a cell at a time; a flux capture's sectors with the revolutions that
// read them, from the same JSON's "flux". The grid is one tab stop; the
// arrow keys move inside it (the WAI-ARIA grid pattern).
import { say, sectorMarks } from './texts.js';

// Eight colours told apart by most eyes, each light enough for a black
// number on it to read.
const PALETTE = ['#e69f00', '#56b4e9', '#009e73', '#f0e442', '#a494f0', '#d55e00', '#cc79a7',
  '#8fd18f'];

// The words in the files' cells, from the names d88info gives: a numbered
// name is its number, the letter before it too unless its family of names
// is the largest ("MA004" 4, "MB001" B1), and a name without a number its
// first letter.
function fileLabels(files) {
  const numbered = (file) => /^(.*?)0*(\d+)$/.exec(file);
  const families = new Map();
  for (const file of files) {
    const parts = numbered(file);
    if (parts) {
      families.set(parts[1], (families.get(parts[1]) || 0) + 1);
    }
  }
  const largest = [...families].sort((a, b) => b[1] - a[1])[0];
  return new Map(files.map((file) => {
    const parts = numbered(file);
    if (!parts) {
      return [file, file.slice(0, 1)];
    }
    return [file, (largest && parts[1] === largest[0] ? '' : parts[1].slice(-1)) + parts[2]];
  }));
}

// What the decode of a capture found of each sector, by track, in the
// order the track holds them.
function fluxByTrack(flux) {
  return new Map(((flux && flux.tracks) || []).map((track) => [track.track, track]));
}

// The decode's finding of `sector`, the k-th of its track: {good,
// revolutions, status}, or undefined.
function fluxOf(track, k, sector) {
  const found = track && track.sectors[k];
  if (!found || found.c !== sector.c || found.h !== sector.h || found.r !== sector.r || found.n !== sector.n) {
    return undefined;
  }
  return { good: found.good, revolutions: track.revolutions, status: found.status };
}

// Where each sector of `disk` goes: `cells` in drawing order, each
// {track, sector, row}, the rows' cylinders, the files in order of their
// first cell, and the widest side's count of cells. `flux`, d88info's of
// a capture, adds to each sector what its revolutions read.
export function layoutOf(disk, flux = null) {
  const byTrack = new Map(disk.tracks.map((track) => [track.track, track]));
  const fluxTracks = fluxByTrack(flux);
  const sectorsOf = (number) => {
    let track = byTrack.get(number);
    while (track && track.sameAs !== undefined) {
      track = byTrack.get(track.sameAs);
    }
    const fluxTrack = fluxTracks.get(number);
    const cells = ((track && track.sectors) || []).map((sector, k) => ({ ...sector, flux: fluxOf(fluxTrack, k, sector) }));
    for (const gone of disk.missing.filter((m) => m.track === number)) {
      const there = cells.find((cell) => !cell.missing && cell.c === gone.c && cell.h === gone.h &&
        cell.r === gone.r && cell.n === gone.n);
      if (there) {
        Object.assign(there, { file: gone.file, unread: true });
      } else {
        // After the last sector before it by number, or first.
        let at = 0;
        cells.forEach((cell, k) => {
          if (cell.r < gone.r) {
            at = k + 1;
          }
        });
        cells.splice(at, 0, { ...gone, missing: true });
      }
    }
    return cells;
  };
  const numbers = [...disk.tracks.map((t) => t.track), ...disk.missing.map((m) => m.track)];
  const cylinders = [...new Set(numbers.map((t) => Math.floor(t / 2)))].sort((a, b) => a - b);
  const layout = { cylinders, sides: [], cells: [], rows: [], files: [], width: 16 };
  cylinders.forEach((cylinder, row) => {
    const rowCells = [];
    const sides = [0, 1].map((side) => {
      const track = 2 * cylinder + side;
      const cells = sectorsOf(track);
      layout.width = Math.max(layout.width, cells.length);
      return cells.map((sector) => {
        if (sector.file && !layout.files.includes(sector.file)) {
          layout.files.push(sector.file);
        }
        rowCells.push(layout.cells.length);
        layout.cells.push({ track, sector, row });
        return layout.cells.length - 1;
      });
    });
    layout.sides.push(sides);
    layout.rows.push(rowCells);
  });
  layout.labels = fileLabels(layout.files);
  return layout;
}

function colourOf(layout, file) {
  return PALETTE[layout.files.indexOf(file) % PALETTE.length];
}

// The cells, as one piece of markup, not a node at a time: a disk has a
// thousand cells and more.
export function drawCells(picture, layout, stop) {
  picture.style.setProperty('--side-cells', String(layout.width));
  const markup = [];
  layout.sides.forEach((sides, r) => {
    markup.push(`<div class="row" role="row"><span class="cylinder" role="rowheader">${layout.cylinders[r]}</span>`);
    for (const indexes of sides) {
      markup.push('<span class="side-cells">');
      for (const i of indexes) {
        const { sector } = layout.cells[i];
        const classes = 'cell' + (sector.missing ? ' gap' : '') + (sector.unread ? ' unread' : '') + (sector.worn ? ' worn' : '') +
          (sector.deleted === 0x10 || sector.status === 0x10 ? ' deleted' : '');
        const colour = sector.file ? ` style="--colour:${colourOf(layout, sector.file)}"` : '';
        markup.push(`<span class="${classes}"${colour} role="gridcell" tabindex="${i === stop ? 0 : -1}">` +
          `${sector.file ? layout.labels.get(sector.file) : ''}</span>`);
      }
      markup.push('</span>');
    }
    markup.push('</div>');
  });
  picture.innerHTML = markup.join('');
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

export function drawLegend(legend, layout, language) {
  legend.textContent = '';
  if (!layout) {
    return;
  }
  for (const file of layout.files) {
    legend.append(key(file, `--colour:${colourOf(layout, file)}`, layout.labels.get(file)));
  }
  legend.append(key(say(language, 'otherSector'), '', ''), key(say(language, 'worn'), '', '', 'worn'),
    key(say(language, 'deleted'), '', '', 'deleted'), key(say(language, 'missing'), '', '', 'gap'));
  if (layout.cells.some((cell) => cell.sector.unread)) {
    legend.append(key(say(language, 'unread'), '', '', 'unread'));
  }
}

// "1, 2 and 3", "2", in `language`.
function listed(language, numbers) {
  if (numbers.length < 2) {
    return numbers.join('');
  }
  return `${numbers.slice(0, -1).join(say(language, 'comma'))}${say(language, 'and')}${numbers[numbers.length - 1]}`;
}

// What the revolutions of a capture read of a sector, as d88info tells it:
// those that read it good, or, where none did, the bits most reads agree
// on (a data CRC error, status 0xB0), or no data at all.
function fluxWords(language, flux) {
  const values = { count: flux.revolutions, list: listed(language, flux.good) };
  if (flux.good.length > 0) {
    return say(language, flux.good.length === 1 ? 'fluxGoodOne' : 'fluxGood', values);
  }
  return say(language, flux.status === 0xb0 ? 'fluxVoted' : 'fluxNoData', values);
}

export function cellWords(language, { track, sector }) {
  const words = (name) => say(language, name);
  const id = `C${sector.c} H${sector.h} R${sector.r} N${sector.n}`;
  const parts = [`${words('track')} ${track} (${words('cylinder')} ${Math.floor(track / 2)}, ${words('side')} ${track % 2})`, id];
  if (sector.missing) {
    parts.push(words('missing'));
  } else {
    parts.push(`${sector.size} ${words('bytes')}`);
    if (sector.marks) {
      parts.push(sectorMarks(language, sector.marks));
    }
    if (sector.flux) {
      parts.push(fluxWords(language, sector.flux));
    }
    if (sector.unread) {
      parts.push(words('unread'));
    }
  }
  if (!sector.file) {
    parts.push(words('noFile'));
  } else if (sector.fileBytes) {
    const [from, to] = sector.fileBytes;
    parts.push(say(language, 'fileBytes', { file: sector.file, count: to - from, at: from }));
  } else {
    parts.push(sector.file);
  }
  return parts.join(', ');
}

// The cell the key `name` moves to from cell `from`: the arrow keys, and
// Home and End to a row's ends; -1 for a key that moves nothing.
export function cellAfterKey(layout, from, name) {
  const { row } = layout.cells[from];
  const c = layout.rows[row].indexOf(from);
  const moves = {
    ArrowLeft: [row, c - 1], ArrowRight: [row, c + 1], ArrowUp: [row - 1, c], ArrowDown: [row + 1, c],
    Home: [row, 0], End: [row, layout.rows[row].length - 1],
  };
  const to = moves[name];
  if (!to) {
    return -1;
  }
  const cells = layout.rows[Math.max(0, Math.min(layout.rows.length - 1, to[0]))];
  const next = cells[Math.max(0, Math.min(cells.length - 1, to[1]))];
  return next === undefined ? from : next;
}
