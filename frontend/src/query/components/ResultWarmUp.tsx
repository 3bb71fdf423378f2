// Once the page is idle after its start, the result panel draws a small made-up result out of
// sight and goes, and the answer reader reads it: the first real run then finds their code
// compiled instead of paying for it between its answer and its first rows.
import { useEffect, useState, type ReactElement } from 'react';
import { createPortal, flushSync } from 'react-dom';

import { warmAnswerReader } from '../utils/answerPieces';
import { readQueryAnswer, type StoredResult } from '../utils/results';
import { ResultPanel, resultViewsReady } from './deferred';

const WARM_STATEMENT = 'SELECT * FROM warm';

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

/** `work` at the next idle moment, or after `timeout` ms where the page has no idle callbacks. */
function whenIdle(work: () => void, timeout: number): () => void {
  if (typeof requestIdleCallback === 'function') {
    const handle = requestIdleCallback(work, { timeout });
    return () => cancelIdleCallback(handle);
  }
  const handle = setTimeout(work, timeout);
  return () => clearTimeout(handle);
}

/** Mounted once by the workbench; renders nothing a user, a page event or a page query can meet. */
export function ResultWarmUp(): ReactElement | null {
  const [warm, setWarm] = useState<{ host: ShadowRoot; results: StoredResult[] } | null>(null);
  useEffect(() => {
    let live = true;
    let cancel = whenIdle(() => {
      const answer = warmAnswer();
      void warmAnswerReader(answer);
      void resultViewsReady().then(() => {
        if (!live) return;
        cancel = whenIdle(() => {
          if (!live) return;
          // A closed shadow root of a host out of view, there for this task only: the panel is
          // drawn, its effects run and it goes before any other event or query can reach it.
          const element = document.createElement('div');
          element.setAttribute('aria-hidden', 'true');
          element.inert = true;
          element.style.cssText = 'position:fixed;left:-10000px;top:0;width:800px;height:300px;overflow:hidden';
          document.body.appendChild(element);
          const host = element.attachShadow({ mode: 'closed' });
          const results = [readQueryAnswer(answer).stored];
          flushSync(() => setWarm({ host, results }));
          flushSync(() => setWarm(null));
          element.remove();
        }, 500);
      });
    }, 1_500);
    return () => {
      live = false;
      cancel();
    };
  }, []);
  if (!warm) return null;
  return createPortal(
    <div style={{ width: 800, height: 300, display: 'flex', flexDirection: 'column' }}>
      <ResultPanel queryResults={warm.results} executedQueries={[WARM_STATEMENT]} executionTime={1} />
    </div>,
    warm.host,
  );
}
