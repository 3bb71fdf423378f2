// In-page events between screens that do not import each other. A screen takes an event by
// calling `takePageEvent`; the sender learns whether one did and whether it already told the
// user about the outcome (so the sender adds no toast of its own).

const REPORTED = Symbol('reported');

type Marked = Event & { [REPORTED]?: boolean };

/** Takes `event` for this screen; `reported` when the screen has shown its own outcome. */
export function takePageEvent(event: Event, reported = false): void {
  event.preventDefault();
  if (reported) (event as Marked)[REPORTED] = true;
}

export type PageEventOutcome = 'none' | 'taken' | 'reported';

/** Dispatches a cancelable custom event on the document and tells who took it. */
export function sendPageEvent(name: string, detail?: unknown): PageEventOutcome {
  const event = new CustomEvent(name, { detail, cancelable: true }) as Marked;
  if (document.dispatchEvent(event)) return 'none';
  return event[REPORTED] ? 'reported' : 'taken';
}
