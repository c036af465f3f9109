// What the programs print, as the page shows it. Their lines hold two
// kinds of text: what a disk holds, in Shift_JIS, and the names the page
// gave them, as UTF-8; each is decoded as what it is. A few of d88cut's
// lines are told in the page's own way: the lines of sectors dumped with
// an error status in the page's language, and no command in any, since a
// browser has no prompt to type it at.

const shiftJis = new TextDecoder('shift_jis');
const utf8 = new TextDecoder('utf-8');
const encoder = new TextEncoder();

// `bytes` decoded: each stretch that is one of `names` in UTF-8 as that
// name, the rest as Shift_JIS. A name of plain ASCII reads the same either
// way, and is not looked for.
export function decodeOutput(bytes, names = []) {
  const wanted = [...new Set(names)].filter((name) => /[^\x20-\x7e]/.test(name)).map((name) => encoder.encode(name))
    .sort((a, b) => b.length - a.length);
  if (wanted.length === 0) {
    return shiftJis.decode(bytes);
  }
  const matchAt = (at) => wanted.find((name) => name.every((byte, k) => bytes[at + k] === byte));
  let text = '';
  let from = 0;
  for (let at = 0; at < bytes.length;) {
    const name = matchAt(at);
    if (name) {
      text += shiftJis.decode(bytes.subarray(from, at)) + utf8.decode(name);
      at += name.length;
      from = at;
    } else {
      // A Shift_JIS character of two bytes is never split.
      const byte = bytes[at];
      at += (byte >= 0x81 && byte <= 0x9f) || (byte >= 0xe0 && byte <= 0xfc) ? 2 : 1;
    }
  }
  return text + shiftJis.decode(bytes.subarray(from));
}

// The lines of a program's text, without the last line's end.
export function linesOf(text) {
  return text === '' ? [] : text.replace(/\n$/, '').split('\n');
}

const WORN = /^(\S+): sector (C\d+ H\d+ R\d+ N\d+) \(track (\d+)\) was dumped with (.+); its bytes may be wrong$/;
const COMMAND = / \(d88info .+ shows what it holds\)$/;

// The files d88cut says hold a sector dumped with an error status, each
// with how many, in the order it says them.
export function wornFiles(lines) {
  const counts = new Map();
  for (const line of lines) {
    const worn = WORN.exec(line);
    if (worn) {
      counts.set(worn[1], (counts.get(worn[1]) || 0) + 1);
    }
  }
  return counts;
}

// A line of d88cut's as the page shows it. `wornLine(file, id, track)`
// gives the page's own words for a worn sector's line, or null to keep
// d88cut's.
export function cutLine(line, wornLine) {
  const worn = WORN.exec(line);
  if (worn) {
    return wornLine(worn[1], worn[2], Number(worn[3])) || line;
  }
  return line.replace(COMMAND, '');
}

const NUMBER = '(\\d[\\d,]*)';
const SUMMARY = new RegExp(`^d88merge: .* ${NUMBER} unverified, ${NUMBER} suspect, ${NUMBER} chosen by --prefer$`, 'm');
const DIFFER = new RegExp(`^d88merge: .*: not written: ${NUMBER} sectors? ha(?:s|ve) clean copies that differ; with --prefer N`, 'm');
const count = (digits) => Number(digits.replace(/,/g, ''));

// What d88merge's lines say of the image it wrote: how many of its
// sectors no dump proves (unverified, suspect or chosen by --prefer), or
// null where it printed no summary.
export function sectorsNotProven(out) {
  const summary = SUMMARY.exec(out);
  return summary ? count(summary[1]) + count(summary[2]) + count(summary[3]) : null;
}

// How many sectors d88merge found with clean copies that differ, which
// --prefer settles; 0 for another refusal.
export function cleanCopiesDiffer(err) {
  const differ = DIFFER.exec(err);
  return differ ? count(differ[1]) : 0;
}
