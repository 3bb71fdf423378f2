// Once the page is idle after its start, the result panel draws a small made-up result out of
// sight and goes, and the answer reader reads it: the first real run then finds their code
// compiled instead of paying for it between its answer and its first rows.
import { startTransition, useEffect, useState, type ReactElement } from 'react';
import { createPortal } from 'react-dom';

import { warmAnswerReader } from '../utils/answerPieces';
import { readQueryAnswer, type StoredResult } from '../utils/results';
import { preloadResultViews, ResultPanel } from './deferred';

const WARM_STATEMENT = 'SELECT * FROM warm';
// At most this many frames out of sight, whether the grid has drawn or not.
const MOST_FRAMES = 120;

function warmAnswer(): string {
  const start = Date.UTC(2026, 0, 1);
  const values = Array.from({ length: 120 }, (_, row) => [
    new Date(start + row * 1000).toISOString(),
    `h${row % 4}`,
    row,
    row / 7,
  ]);
  return JSON.stringify({
    results: [{ series: [{ name: 'warm', columns: ['time', 'host', 'count', 'value'], values }] }],
    executionTime: 1,
    rowCount: values.length,
  });
}

function whenIdle(work: () => void, timeout: number): () => void {
  if (typeof requestIdleCallback === 'function') {
    const handle = requestIdleCallback(work, { timeout });
    return () => cancelIdleCallback(handle);
  }
  const handle = setTimeout(work, timeout);
  return () => clearTimeout(handle);
}

/** Mounted once by the workbench; renders nothing a user or a page query can see. */
export function ResultWarmUp(): ReactElement | null {
  const [warm, setWarm] = useState<{ host: ShadowRoot; results: StoredResult[] } | null>(null);
  const [done, setDone] = useState(false);
  useEffect(() => {
    let live = true;
    const cancel = whenIdle(() => {
      preloadResultViews();
      const answer = warmAnswer();
      void warmAnswerReader(answer);
      // Out of the document's flow and of its queries: a closed shadow root of a host out of view.
      const element = document.createElement('div');
      element.setAttribute('aria-hidden', 'true');
      element.inert = true;
      element.style.cssText = 'position:fixed;left:-10000px;top:0;width:800px;height:300px;overflow:hidden';
      document.body.appendChild(element);
      const host = element.attachShadow({ mode: 'closed' });
      const results = [readQueryAnswer(answer).stored];
      // Rendered between frames: a key pressed meanwhile is not held up.
      if (live) startTransition(() => setWarm({ host, results }));
    }, 3_000);
    return () => {
      live = false;
      cancel();
    };
  }, []);
  useEffect(() => {
    if (!warm || done) return;
    // Kept until its grid has drawn (its module may still be on the way), then a frame more.
    let frame = 0;
    let frames = 0;
    let drawn = false;
    const step = (): void => {
      frames += 1;
      if (drawn || frames > MOST_FRAMES) {
        setDone(true);
        (warm.host.host as HTMLElement).remove();
        return;
      }
      drawn = warm.host.querySelector('canvas') !== null;
      frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [warm, done]);
  if (!warm || done) return null;
  return createPortal(
    <div style={{ width: 800, height: 300, display: 'flex', flexDirection: 'column' }}>
      <ResultPanel queryResults={warm.results} executedQueries={[WARM_STATEMENT]} executionTime={1} />
    </div>,
    warm.host,
  );
}
