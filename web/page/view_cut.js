// The cut's section: the image chosen, the verdict, the disk d88cut
// recognised in its own words, the files in the order it wrote them with
// their links, marks and the zip, its problems in the page's words, and
// what it printed.
import { say, grouped, sectorMarks } from './texts.js';
import { decodeOutput, linesOf, wornFiles, cutLine } from './output.js';

export function stem(name) {
  return name.replace(/\.[^.]*$/, '') || name;
}

// The names the programs may print of an image: its own, and a capture's
// files'.
export function namesOf(image) {
  return [image.name, ...(image.files || []).map((file) => file.name)];
}

// The image chosen, in words: a capture with its count of files.
export function chosenWords(language, image) {
  const size = grouped(image.size);
  return image.files ? say(language, 'chosenFiles', { name: image.name, count: image.files.length, size })
    : say(language, 'chosen', { name: image.name, size });
}

export function zipName(cut) {
  return stem(cut.file.name) + '-files.zip';
}

// What the state of the cut says, in words, as the view shows it.
function readingOf(cut, doc) {
  const result = cut.result;
  const out = result ? linesOf(decodeOutput(result.out, namesOf(cut.file))) : [];
  const err = result ? linesOf(decodeOutput(result.err, namesOf(cut.file))) : [];
  return { result, doc, out, err, worn: wornFiles(err), names: result ? Object.keys(result.files) : [] };
}

function verdictOf(language, cut, reading) {
  const words = (key, values) => say(language, key, values);
  const { result, doc, names, worn } = reading;
  if (cut.problem) {
    return { text: words(cut.problem.key, cut.problem.values), bad: true };
  }
  if (!result) {
    return { text: cut.working ? words('working', { name: cut.file.name }) : words('stopped'), bad: !cut.working };
  }
  if (result.status === 0 && names.length === 0) {
    if (!doc) {
      if (cut.working) {
        return { text: words('working', { name: cut.file.name }), bad: false };
      }
      return { text: words(cut.ended ? 'stopped' : 'noKnownDisk'), bad: true };
    }
    return { text: doc.looksLikeD88 ? words('noKnownDisk') : words('notD88'), bad: true };
  }
  if (result.status === 0 && worn.size > 0) {
    return { text: words('wornVerdict', { files: [...worn.keys()].join(', ') }), bad: true };
  }
  return { text: words('status' + result.status), bad: result.status !== 0 };
}

// The disk d88cut cut, and its own line of recognition, once d88info has
// told which disk it is.
function drawRecognition(element, language, { doc, out, names }) {
  element.textContent = '';
  if (doc && doc.knownDisk >= 0 && names.length > 0 && out.length > 0) {
    const line = document.createElement('q');
    line.textContent = out[0];
    element.append(say(language, 'recognised', { disk: doc.knownDisk, kind: say(language, doc.knownKind) }), ' ', line);
  }
}

// The sectors of each file that could not be read, from the listing.
function unreadByFile(doc) {
  const counts = {};
  const known = doc && doc.disks.find((disk) => disk.cut);
  for (const gone of (known && known.missing) || []) {
    counts[gone.file] = (counts[gone.file] || 0) + 1;
  }
  return counts;
}

// A worn sector's line in `language`, with the marks d88info gives it;
// null to keep d88cut's own.
function wornLineOf(language, doc) {
  const known = doc && doc.disks.find((disk) => disk.cut);
  return (file, id, track) => {
    const listed = known && known.tracks.find((each) => each.track === track);
    const sector = listed && (listed.sectors || []).find((each) => `C${each.c} H${each.h} R${each.r} N${each.n}` === id);
    if (language === 'en' || !sector) {
      return null;
    }
    return say(language, 'wornLine', { file, id, track, what: sectorMarks(language, sector.marks) });
  };
}

// A link that downloads what the page offers under `name`; its blob is
// made when the link is about to be used (see main.js).
export function offerLink(link, name) {
  if (link.href.startsWith('blob:')) {
    URL.revokeObjectURL(link.href);
  }
  link.href = '#';
  link.download = name;
}

function note(className, text) {
  const span = document.createElement('span');
  span.className = className;
  span.textContent = text;
  return span;
}

function drawFiles(list, language, reading) {
  const { result, doc, names, worn } = reading;
  const unread = unreadByFile(doc);
  for (const old of list.querySelectorAll('a')) {
    offerLink(old, '');
  }
  list.textContent = '';
  for (const name of names) {
    const item = document.createElement('li');
    const link = document.createElement('a');
    offerLink(link, name);
    link.textContent = name;
    link.className = 'file';
    item.append(link, ` ${grouped(result.files[name].length)} ${say(language, 'bytes')}`);
    if (unread[name]) {
      const count = unread[name];
      item.append(' ', note('zeros', count === 1 ? say(language, 'zero') : say(language, 'zeros', { count })));
    }
    if (worn.has(name)) {
      const count = worn.get(name);
      item.append(' ', note('worn-note', count === 1 ? say(language, 'wornOne') : say(language, 'wornMany', { count })));
    }
    list.append(item);
  }
}

export function makeCutView($) {
  let drawn = {};
  return (state) => {
    const { cut, note: noted, language } = state;
    // Of what is on the image, only the listing's document counts here.
    const doc = state.look && state.look.doc;
    if (drawn.cut === cut && drawn.doc === doc && drawn.note === noted && drawn.language === language) {
      return;
    }
    const listChanged = !drawn.cut || drawn.cut.result !== (cut && cut.result) || drawn.doc !== doc ||
      drawn.language !== language;
    drawn = { cut, doc, note: noted, language };
    $('chosen').textContent = cut ? chosenWords(language, cut.file) : '';
    const noteText = noted ? say(language, noted.key, noted.values) : '';
    if (!cut) {
      $('verdict').textContent = noteText;
      $('verdict').className = noted ? 'verdict-bad' : '';
      $('recognised').textContent = '';
      $('cut-results').hidden = true;
      return;
    }
    const reading = readingOf(cut, doc);
    const verdict = verdictOf(language, cut, reading);
    $('verdict').textContent = noteText || verdict.text;
    $('verdict').className = noted || verdict.bad ? 'verdict-bad' : '';
    drawRecognition($('recognised'), language, reading);
    $('cut-results').hidden = !reading.result;
    if (!reading.result || !listChanged) {
      return;
    }
    const zip = $('zip');
    zip.hidden = reading.names.length === 0;
    zip.textContent = say(language, 'allAsZip', { name: zipName(cut) });
    offerLink(zip, zipName(cut));
    drawFiles($('files'), language, reading);
    const wornLine = wornLineOf(language, doc);
    $('problems').textContent = reading.err.map((line) => cutLine(line, wornLine) + '\n').join('');
    $('report').textContent = reading.out.map((line) => line + '\n').join('');
  };
}
