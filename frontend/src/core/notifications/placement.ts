// Where toasts go: at the position the preferences name, except where a toast there would cover an
// open dialog's title or one of its buttons, or a chart's axes; then at the nearest position that
// covers none of them.
export type ToastPosition = 'top-left' | 'top-center' | 'top-right' | 'bottom-left' | 'bottom-center' | 'bottom-right';

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface Offsets {
  top: number;
  right: number;
  bottom: number;
  left: number;
}

/** The toast facility's width of a toast. */
export const TOAST_WIDTH = 356;
/** A one-line toast's height; taller toasts on screen are measured. */
export const TOAST_HEIGHT = 56;
/** Clear of the workbench's bottom rows (pager, status) and of the right function bar. */
export const WORKBENCH_OFFSET: Offsets = { top: 72, right: 64, bottom: 64, left: 24 };
/** Over a dialog the workbench is covered: toasts may sit close to the window's edges. */
export const DIALOG_OFFSET: Offsets = { top: 8, right: 16, bottom: 8, left: 16 };

// Charts on canvas (the chart library marks its host) and on SVG.
const CHART = '[_echarts_instance_], .recharts-wrapper';
// How far a chart's axes reach into its box: the x axis along the bottom, y axes along the sides.
export const AXIS_BAND = 64;
const OPEN_DIALOG = '[role="dialog"][data-state="open"], [role="alertdialog"][data-state="open"]';
const CONTROLS = 'button, [role="button"], [role="tab"], a[href]';
// How far around a title its band reaches.
const TITLE_MARGIN = 4;

/** The box a toast of `height` takes at `position` in a window of `width` × `windowHeight`. */
export function toastBox(
  position: ToastPosition,
  width: number,
  windowHeight: number,
  offsets: Offsets,
  height = TOAST_HEIGHT,
): Box {
  const [vertical, horizontal] = position.split('-') as ['top' | 'bottom', 'left' | 'center' | 'right'];
  const left =
    horizontal === 'left'
      ? offsets.left
      : horizontal === 'right'
        ? width - offsets.right - TOAST_WIDTH
        : (width - TOAST_WIDTH) / 2;
  const top = vertical === 'top' ? offsets.top : windowHeight - offsets.bottom - height;
  return { left, top, right: left + TOAST_WIDTH, bottom: top + height };
}

/** The positions to try, nearest to `preferred` first: its side of the window, then the other. */
export function positionsFrom(preferred: ToastPosition): ToastPosition[] {
  const [vertical, horizontal] = preferred.split('-') as ['top' | 'bottom', 'left' | 'center' | 'right'];
  const across = {
    left: ['left', 'center', 'right'],
    center: ['center', 'right', 'left'],
    right: ['right', 'center', 'left'],
  }[horizontal];
  const other = vertical === 'top' ? 'bottom' : 'top';
  return [vertical, other].flatMap((side) => across.map((place) => `${side}-${place}` as ToastPosition));
}

function overlap(a: Box, b: Box): number {
  const width = Math.min(a.right, b.right) - Math.max(a.left, b.left);
  const height = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
  return width > 0 && height > 0 ? width * height : 0;
}

/**
 * The first position from `preferred` on whose toast box none of `keepClear` lies; when every
 * position covers something, the one that covers least.
 */
export function clearPosition(
  preferred: ToastPosition,
  keepClear: readonly Box[],
  width: number,
  windowHeight: number,
  offsets: Offsets,
  height = TOAST_HEIGHT,
): ToastPosition {
  let best = preferred;
  let least = Number.POSITIVE_INFINITY;
  for (const position of positionsFrom(preferred)) {
    const box = toastBox(position, width, windowHeight, offsets, height);
    const covered = keepClear.reduce((sum, clear) => sum + overlap(box, clear), 0);
    if (covered === 0) return position;
    if (covered < least) {
      least = covered;
      best = position;
    }
  }
  return best;
}

function boxOf(element: Element): Box | null {
  const rect = element.getBoundingClientRect();
  if (rect.width <= 0 || rect.height <= 0) return null;
  return { left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom };
}

function intersect(a: Box, b: Box): Box | null {
  const box = {
    left: Math.max(a.left, b.left),
    top: Math.max(a.top, b.top),
    right: Math.min(a.right, b.right),
    bottom: Math.min(a.bottom, b.bottom),
  };
  return box.right > box.left && box.bottom > box.top ? box : null;
}

//! The box an element clips its content to, or null when it lets it overflow.
function clipOf(element: Element, clips: Map<Element, Box | null>): Box | null {
  if (!clips.has(element)) {
    const style = getComputedStyle(element);
    const clipping = [style.overflow, style.overflowX, style.overflowY].some((value) => !!value && value !== 'visible');
    clips.set(element, clipping ? boxOf(element) : null);
  }
  return clips.get(element) ?? null;
}

//! What of `element` shows inside `dialog`: its box cut by every scrolling or clipping area around it.
function visiblePart(element: Element, dialog: Element, frame: Box, clips: Map<Element, Box | null>): Box | null {
  let box = boxOf(element);
  if (box) box = intersect(box, frame);
  for (let parent = element.parentElement; box && parent && parent !== dialog; parent = parent.parentElement) {
    const clip = clipOf(parent, clips);
    if (clip) box = intersect(box, clip);
  }
  return box;
}

/** The open dialogs on the page. */
export function openDialogs(root: ParentNode = document): Element[] {
  return [...root.querySelectorAll(OPEN_DIALOG)];
}

/** What toasts must not cover: each open dialog's title, across the dialog's width, and its buttons. */
export function dialogKeepClear(root: ParentNode = document): Box[] {
  const boxes: Box[] = [];
  for (const dialog of openDialogs(root)) {
    const frame = boxOf(dialog);
    if (!frame) continue;
    const labelledBy = dialog.getAttribute('aria-labelledby');
    const title =
      (labelledBy ? dialog.ownerDocument.getElementById(labelledBy) : null) ?? dialog.querySelector('h1, h2, h3');
    const titleBox = title ? boxOf(title) : null;
    if (titleBox)
      boxes.push({
        left: frame.left,
        right: frame.right,
        top: titleBox.top - TITLE_MARGIN,
        bottom: titleBox.bottom + TITLE_MARGIN,
      });
    const clips = new Map<Element, Box | null>();
    for (const control of dialog.querySelectorAll(CONTROLS)) {
      const box = visiblePart(control, dialog, frame, clips);
      if (box) boxes.push(box);
    }
  }
  return boxes;
}

/** What toasts must not cover on the workbench: the axis bands of every chart on screen. */
export function chartKeepClear(root: ParentNode = document): Box[] {
  const boxes: Box[] = [];
  for (const chart of root.querySelectorAll(CHART)) {
    const box = boxOf(chart);
    if (!box) continue;
    const band = (edges: Partial<Box>): Box => ({ ...box, ...edges });
    boxes.push(
      band({ top: Math.max(box.top, box.bottom - AXIS_BAND) }),
      band({ right: Math.min(box.right, box.left + AXIS_BAND) }),
      band({ left: Math.max(box.left, box.right - AXIS_BAND) }),
    );
  }
  return boxes;
}

/** The tallest toast on screen, or a one-line toast's height. */
export function shownToastHeight(root: ParentNode = document): number {
  let tallest = TOAST_HEIGHT;
  for (const toast of root.querySelectorAll('[data-sonner-toast]'))
    tallest = Math.max(tallest, toast.getBoundingClientRect().height);
  return tallest;
}

/** Where a toast goes on the workbench: `preferred`, or the nearest place clear of the charts' axes. */
export function placeWorkbenchToast(preferred: ToastPosition): ToastPosition {
  if (typeof document === 'undefined') return preferred;
  const keepClear = chartKeepClear();
  if (keepClear.length === 0) return preferred;
  return clearPosition(
    preferred,
    keepClear,
    window.innerWidth,
    window.innerHeight,
    WORKBENCH_OFFSET,
    shownToastHeight(),
  );
}

/**
 * Where a toast goes now: over an open dialog the nearest place clear of it, on the workbench the
 * nearest place clear of the charts' axes, `preferred` when it covers neither.
 */
export function placeToast(preferred: ToastPosition): ToastPosition {
  if (typeof document === 'undefined') return preferred;
  if (openDialogs().length === 0) return placeWorkbenchToast(preferred);
  return clearPosition(
    preferred,
    dialogKeepClear(),
    window.innerWidth,
    window.innerHeight,
    DIALOG_OFFSET,
    shownToastHeight(),
  );
}
