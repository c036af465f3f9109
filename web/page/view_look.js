// What is on the image: the choice of disk, its picture with the key and
// the words of the cell told (for an image that keeps no read status, that
// none can be shown worn), and the d88info listing. The cells are drawn
// only when the disk shown changes; the rest follows the state.
import { say } from './texts.js';
import { layoutOf, drawCells, drawLegend, cellWords } from './picture.js';

export function makeLookView($) {
  let drawn = {};
  const cells = $('picture').getElementsByClassName('cell');

  // The cell `element` stands for, or -1.
  function indexOf(element) {
    return Array.prototype.indexOf.call(cells, element);
  }

  function render(state) {
    const { look, language } = state;
    const doc = look && look.doc;
    const listing = look && look.listing !== null ? look.listing : '';
    if (drawn.listing !== listing) {
      $('listing').textContent = listing;
    }
    const hidden = !doc || !doc.looksLikeD88 || doc.disks.length === 0;
    $('look').hidden = hidden;
    if (hidden) {
      drawn = { listing };
      return;
    }
    if (drawn.doc !== doc || drawn.language !== language) {
      const choice = $('disk');
      choice.textContent = '';
      for (const each of doc.disks) {
        const option = document.createElement('option');
        option.value = String(each.index);
        option.textContent = `${each.index}: ${say(language, each.kind)}${each.cut ? say(language, 'cutMark') : ''}`;
        choice.append(option);
      }
    }
    $('disk').value = String(look.chosen);
    const picture = $('picture');
    let layout = drawn.layout;
    if (drawn.disk !== look.disk) {
      layout = look.disk ? layoutOf(look.disk, doc.flux) : null;
      if (layout) {
        drawCells(picture, layout, look.stop);
      } else {
        picture.textContent = '';
      }
    } else if (layout && drawn.stop !== look.stop) {
      if (cells[drawn.stop]) {
        cells[drawn.stop].tabIndex = -1;
      }
      if (cells[look.stop]) {
        cells[look.stop].tabIndex = 0;
      }
    }
    if (drawn.layout !== layout || drawn.language !== language) {
      drawLegend($('legend'), layout, language);
      $('look-note').textContent = layout && doc.keepsReadStatus === false ? say(language, 'noReadStatus', { format: doc.format }) : '';
      picture.setAttribute('aria-label', say(language, 'pictureOf', { disk: look.chosen }));
    }
    if (drawn.layout !== layout || drawn.language !== language || drawn.told !== look.told) {
      const told = layout && look.told !== null ? layout.cells[look.told] : null;
      $('cell-info').textContent = told ? cellWords(language, told) : say(language, look.ended && !layout ? 'stopped' : 'pointAt');
      // The cell's words are its accessible name too: the one told, and
      // the grid's tab stop, which is the first a keyboard reaches.
      for (const i of [look.stop, look.told]) {
        if (layout && i !== null && cells[i]) {
          cells[i].setAttribute('aria-label', cellWords(language, layout.cells[i]));
        }
      }
    }
    drawn = { listing, doc, language, disk: look.disk, layout, stop: look.stop, told: look.told };
  }

  return { render, indexOf, cell: (i) => cells[i], layout: () => drawn.layout };
}
