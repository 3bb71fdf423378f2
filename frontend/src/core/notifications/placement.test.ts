import { describe, expect, it } from 'vitest';

import {
  DIALOG_OFFSET,
  chartKeepClear,
  clearPosition,
  dialogKeepClear,
  placeToast,
  placeWorkbenchToast,
  positionsFrom,
  toastBox,
  type Box,
} from './placement';

// A 1400 × 900 window with the connection editor open: 880 × 765 in the middle, its title at the
// top left, the close button at the top right, the kind buttons down the left column and the
// footer's buttons at the bottom right.
const TITLE_BAND: Box = { left: 260, right: 1140, top: 78, bottom: 102 };
const CLOSE: Box = { left: 1120, right: 1140, top: 80, bottom: 100 };
const KINDS: Box = { left: 264, right: 450, top: 150, bottom: 350 };
const FOOTER: Box = { left: 890, right: 1130, top: 795, bottom: 825 };
const EDITOR = [TITLE_BAND, CLOSE, KINDS, FOOTER];

describe('toast placement', () => {
  it('tries the preferred side of the window first, then the other', () => {
    expect(positionsFrom('bottom-right')).toEqual([
      'bottom-right',
      'bottom-center',
      'bottom-left',
      'top-right',
      'top-center',
      'top-left',
    ]);
    expect(positionsFrom('top-center')).toEqual([
      'top-center',
      'top-right',
      'top-left',
      'bottom-center',
      'bottom-right',
      'bottom-left',
    ]);
  });

  it('puts the box where the offsets say', () => {
    expect(toastBox('top-left', 1400, 900, DIALOG_OFFSET, 56)).toEqual({ left: 16, top: 8, right: 372, bottom: 64 });
    expect(toastBox('bottom-right', 1400, 900, DIALOG_OFFSET, 56)).toEqual({
      left: 1028,
      top: 836,
      right: 1384,
      bottom: 892,
    });
    expect(toastBox('bottom-center', 1400, 900, DIALOG_OFFSET, 56).left).toBe(522);
  });

  const rows: { name: string; preferred: Parameters<typeof clearPosition>[0]; clear: Box[]; expected: string }[] = [
    { name: 'nothing to keep clear', preferred: 'bottom-left', clear: [], expected: 'bottom-left' },
    { name: 'the preferred place is clear', preferred: 'top-right', clear: EDITOR, expected: 'top-right' },
    {
      name: 'a button under the preferred place',
      preferred: 'bottom-right',
      clear: [...EDITOR, { left: 1100, right: 1300, top: 840, bottom: 880 }],
      expected: 'bottom-center',
    },
    {
      name: 'a title under the whole top edge',
      preferred: 'top-left',
      clear: [{ left: 0, right: 1400, top: 20, bottom: 40 }],
      expected: 'bottom-left',
    },
    {
      name: 'covered everywhere: the least covered place',
      preferred: 'top-left',
      clear: [
        { left: 0, right: 1400, top: 0, bottom: 900 },
        { left: 0, right: 1400, top: 0, bottom: 860 },
      ],
      expected: 'bottom-left',
    },
  ];
  for (const row of rows)
    it(`chooses a place clear of a dialog's title and buttons: ${row.name}`, () => {
      expect(clearPosition(row.preferred, row.clear, 1400, 900, DIALOG_OFFSET, 56)).toBe(row.expected);
    });

  it("keeps clear of an open dialog's title band and its buttons on screen, not of a closed one's", () => {
    const element = (tag: string, attributes: Record<string, string>, ...children: (Node | string)[]) => {
      const made = document.createElement(tag);
      for (const [name, value] of Object.entries(attributes)) made.setAttribute(name, value);
      made.append(...children);
      return made;
    };
    document.body.replaceChildren(
      element(
        'div',
        { role: 'dialog', 'data-state': 'open', 'aria-labelledby': 't' },
        element('h2', { id: 't' }, 'Title'),
        element(
          'div',
          { style: 'overflow: auto', id: 'scroll' },
          element('button', {}, 'Half'),
          element('button', {}, 'Below'),
        ),
        element('button', {}, 'OK'),
      ),
      element(
        'div',
        { role: 'dialog', 'data-state': 'closed' },
        element('h2', {}, 'Gone'),
        element('button', {}, 'No'),
      ),
    );
    const boxes: Record<string, DOMRect> = {
      t: new DOMRect(300, 80, 200, 20),
      OK: new DOMRect(900, 800, 80, 30),
      scroll: new DOMRect(250, 120, 900, 580),
      Half: new DOMRect(300, 690, 100, 30),
      Below: new DOMRect(300, 750, 100, 30),
      dialog: new DOMRect(250, 60, 900, 780),
    };
    for (const element of document.querySelectorAll('*'))
      element.getBoundingClientRect = () =>
        boxes[element.id] ??
        (element.children.length === 0 ? boxes[element.textContent ?? ''] : undefined) ??
        (element.getAttribute('role') === 'dialog' ? boxes.dialog! : new DOMRect());
    expect(dialogKeepClear()).toEqual([
      { left: 250, right: 1150, top: 76, bottom: 104 },
      // Only what shows of a button the scrolling area cuts; nothing of one scrolled out of it.
      { left: 300, top: 690, right: 400, bottom: 700 },
      { left: 900, top: 800, right: 980, bottom: 830 },
    ]);
  });

  // A result chart along the bottom of a 1400 × 900 window: its x axis runs where a bottom toast
  // would sit, so the toast goes to the top; a window without charts keeps the preference.
  it.each([
    { name: 'a chart at the bottom', charts: 1, position: 'top-right' },
    { name: 'no chart', charts: 0, position: 'bottom-right' },
  ])('places a workbench toast clear of the axes with $name', ({ charts, position }) => {
    document.body.replaceChildren();
    window.innerWidth = 1400;
    window.innerHeight = 900;
    for (let index = 0; index < charts; index += 1) {
      const chart = document.createElement('div');
      chart.setAttribute('_echarts_instance_', `ec_${index}`);
      chart.getBoundingClientRect = () => new DOMRect(300, 560, 1040, 300);
      document.body.appendChild(chart);
    }
    expect(chartKeepClear()).toHaveLength(charts * 3);
    if (charts > 0) expect(chartKeepClear()[0]).toEqual({ left: 300, right: 1340, top: 796, bottom: 860 });
    expect(placeWorkbenchToast('bottom-right')).toBe(position);
    // A toast that names its own position is placed the same way.
    expect(placeToast('bottom-right')).toBe(position);
  });
});
