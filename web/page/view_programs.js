// The sections of the programs that make a new image, d88put, d88merge and
// d88conv: what was chosen, the run's status in words, what the program
// printed and the new image to download; for d88merge, the choice of the
// dump that wins where clean copies differ, and the new image offered to
// cut. One view serves each; a program that makes a new image gets a row
// in PROGRAMS.
import { say, grouped } from './texts.js';
import { decodeOutput, sectorsNotProven, cleanCopiesDiffer } from './output.js';
import { offerLink, namesOf, chosenWords } from './view_cut.js';

const PROGRAMS = {
  put: {
    chosen: (language, put) => ({
      'put-image-name': put.image ? chosenWords(language, put.image) : '',
      'put-files-names': (put.files || []).map((file) => file.name).join(', '),
    }),
    name: (put) => (put.image ? put.image.name : ''),
    names: (put) => [put.image ? put.image.name : '', ...(put.files || []).map((file) => file.name)],
    // d88put speaks of the folder it runs in; here the folder is the files chosen.
    problems: (language, text) => text.replace(/^d88put: (\S+): missing from this folder$/gm,
      (line, name) => say(language, 'notChosen', { name })),
    status: (result) => ({ key: result.status === 0 ? 'putDone' : result.status === 1 ? 'putUnreadable' : 'putRefused' }),
  },
  merge: {
    chosen: (language, merge) => ({
      'merge-names': merge.dumps.map((dump, k) => `${k + 1}: ${dump.name}`).join(', '),
    }),
    name: (merge) => merge.dumps.map((dump) => dump.name).join(', '),
    names: (merge) => merge.dumps.map((dump) => dump.name),
    problems: (language, text) => text,
    // Status 3: written, with sectors no dump proves, as its summary counts them.
    status: (result, out, err) => {
      if (result.status === 1) {
        return { key: 'mergeUnreadable' };
      }
      if (!result.made) {
        const differ = cleanCopiesDiffer(err);
        return differ > 0 ? { key: differ === 1 ? 'mergeDifferOne' : 'mergeDiffer', values: { count: grouped(differ) } }
          : { key: 'mergeRefused' };
      }
      if (result.status === 0) {
        return { key: 'mergeDone' };
      }
      const count = sectorsNotProven(out);
      return { key: count === 1 ? 'mergeNotProvenOne' : 'mergeNotProven', values: { count: grouped(count === null ? '?' : count) } };
    },
  },
  convert: {
    chosen: () => ({}),
    name: (convert, state) => (state.cut ? state.cut.file.name : ''),
    names: (convert, state) => (state.cut ? namesOf(state.cut.file) : []),
    problems: (language, text) => text,
    status: (result) => ({ key: result.made ? 'convertDone' : result.status === 1 ? 'convertUnreadable' : 'convertRefused' }),
  },
};

// d88merge's choice of the winning dump, where clean copies differed.
function drawPrefer($, language, merge, differ) {
  const box = $('merge-prefer-box');
  box.hidden = !differ;
  if (!differ) {
    return;
  }
  const choice = $('merge-prefer');
  choice.textContent = '';
  merge.dumps.forEach((dump, k) => {
    const option = document.createElement('option');
    option.value = String(k + 1);
    option.textContent = say(language, 'preferDump', { number: k + 1, name: dump.name });
    choice.append(option);
  });
  choice.value = String(merge.prefer || 1);
}

export function makeProgramView($, section) {
  const program = PROGRAMS[section];
  let drawn = {};
  return (state) => {
    const job = state[section];
    const { language } = state;
    // The conversion names the image the cut shows.
    const image = section === 'convert' ? state.cut : null;
    if (drawn.job === job && drawn.language === language && drawn.image === image) {
      return;
    }
    drawn = { job, language, image };
    if (section === 'convert') {
      $('convert-run').hidden = !image;
      $('convert-box').hidden = !(job.working || job.ended || job.problem || job.result);
    }
    for (const [id, text] of Object.entries(program.chosen(language, job))) {
      $(id).textContent = text;
    }
    const status = $(section + '-status');
    const download = $(section + '-download');
    const cut = $(section + '-cut');
    download.hidden = true;
    if (cut) {
      cut.hidden = true;
    }
    if (section === 'merge') {
      drawPrefer($, language, job, false);
    }
    $(section + '-report').textContent = '';
    $(section + '-problems').textContent = '';
    if (job.working) {
      status.textContent = say(language, 'working', { name: program.name(job, state) });
      return;
    }
    if (job.problem) {
      status.textContent = say(language, job.problem.key, job.problem.values);
      return;
    }
    if (!job.result) {
      status.textContent = job.ended ? say(language, 'stopped') : '';
      return;
    }
    const result = job.result;
    const names = [...program.names(job, state), result.newName];
    const out = decodeOutput(result.out, names);
    const err = decodeOutput(result.err, names);
    $(section + '-report').textContent = out;
    $(section + '-problems').textContent = program.problems(language, err);
    const words = program.status(result, out, err);
    status.textContent = say(language, words.key, words.values);
    if (section === 'merge') {
      drawPrefer($, language, job, !result.made && cleanCopiesDiffer(err) > 0);
    }
    if (result.made) {
      offerLink(download, result.newName);
      download.textContent = say(language, 'download', { name: result.newName });
      download.hidden = false;
      if (cut) {
        cut.textContent = say(language, 'cutMade');
        cut.hidden = false;
      }
    }
  };
}
