// Once the page has a connection and is idle, the result panel draws a small made-up result out
// of sight and goes, and the answer reader reads it. Once the first run's results are all in, their
// insights made and the page quiet, a chart view draws a made-up series there, is zoomed a few
// frames and goes, unless a real chart has drawn by then. The first real run and its first chart
// then find their code compiled instead of paying for it between an answer and its rows, or in the
// first frames of a zoom; the chart's code is not held by a page that has run nothing.
import { useEffect, useState, type ReactElement } from 'react';
import { createPortal, flushSync } from 'react-dom';

import { useConnectionStore } from '@connections';

import { useTabStore, type EditorTab } from '../state/useTabStore';
import { warmAnswerReader } from '../utils/answerPieces';
import { resultWorkRunning, whenPageQuiet } from '../utils/pageQuiet';
import { readQueryAnswer, type StoredResult } from '../utils/results';
import { DefaultResultChart, ResultPanel, resultViewsReady } from './deferred';

const WARM_STATEMENT = 'SELECT * FROM warm';
/** More rows than a chart draws whole, so that its reduced drawing is the one warmed. */
const WARM_CHART_ROWS = 6_000;
/** A chart that has not drawn by then is let go. */
const CHART_PAINT_LIMIT_MS = 10_000;
/** A chart warm-up a run cut short begins again only after the page has been quiet this long: a
 *  user running one query after another is not met by a chart drawing out of sight at each key. */
const CHART_RETRY_QUIET_MS = 5_000;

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

function warmChartResult(): StoredResult {
  const start = Date.UTC(2026, 0, 1);
  const values = Array.from({ length: WARM_CHART_ROWS }, (_, row) => [
    new Date(start + row * 1000).toISOString(),
    Math.sin(row / 300) * 50 + (row % 10),
  ]);
  return readQueryAnswer(
    JSON.stringify({
      results: [{ series: [{ name: 'warm', columns: ['time', 'value'], values }] }],
      executionTime: 1,
      rowCount: values.length,
    }),
  ).stored;
}

const nextFrame = (): Promise<void> => new Promise((done) => requestAnimationFrame(() => done()));

/** The chart in `host` once it has drawn, or null if it has not within the limit. */
async function paintedChart(host: ShadowRoot, live: () => boolean): Promise<HTMLElement | null> {
  const started = performance.now();
  while (live() && performance.now() - started < CHART_PAINT_LIMIT_MS) {
    const chart = host.querySelector<HTMLElement>('[data-testid="result-chart"]');
    if (chart?.dataset.chartState === 'painted') return chart;
    await new Promise((done) => setTimeout(done, 50));
  }
  return null;
}

/** Wheel and drag input at the chart, a frame or two apart; the steps that reach its plot redraw it as a zoom does. */
async function zoomChart(chart: HTMLElement, live: () => boolean): Promise<void> {
  const canvas = chart.querySelector('canvas') ?? chart;
  const box = chart.getBoundingClientRect();
  const at = (share: number) => ({ clientX: box.left + box.width * share, clientY: box.top + box.height * 0.45 });
  const mouse = (type: string, share: number, buttons: number) =>
    canvas.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, buttons, ...at(share) }));
  const wheel = (deltaY: number) =>
    canvas.dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true, deltaY, ...at(0.5) }));
  const steps: (() => void)[] = [
    ...Array.from({ length: 4 }, () => () => wheel(-300)),
    () => mouse('mousedown', 0.5, 1),
    ...[0.46, 0.42, 0.38].map((share) => () => mouse('mousemove', share, 1)),
    () => mouse('mouseup', 0.38, 0),
    ...Array.from({ length: 4 }, () => () => wheel(300)),
  ];
  for (const step of steps) {
    if (!live()) return;
    step();
    await nextFrame();
    await nextFrame();
  }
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

/** Out of sight, for the warm-up only: a closed shadow root of a host out of view. */
function hiddenHost(): { element: HTMLElement; host: ShadowRoot } {
  const element = document.createElement('div');
  element.setAttribute('aria-hidden', 'true');
  element.inert = true;
  element.style.cssText = 'position:fixed;left:-10000px;top:0;width:800px;height:300px;overflow:hidden';
  document.body.appendChild(element);
  return { element, host: element.attachShadow({ mode: 'closed' }) };
}

/** Whether a tab holds results and none of them is still arriving. */
function resultsAllIn(tab: EditorTab): boolean {
  const list = tab.queryResults ?? (tab.queryResult ? [tab.queryResult] : []);
  return list.length > 0 && list.every((entry) => !(entry as Partial<StoredResult> | undefined)?.receiving);
}

type Store<S> = { getState: () => S; subscribe: (listener: () => void) => () => void };

/** Calls `then` once `reached` holds for the store's state, at once when it already does. */
function once<S>(store: Store<S>, reached: (state: S) => boolean, then: () => void): () => void {
  if (reached(store.getState())) {
    then();
    return () => undefined;
  }
  const unsubscribe = store.subscribe(() => {
    if (!reached(store.getState())) return;
    unsubscribe();
    then();
  });
  return unsubscribe;
}

type Warm = { host: ShadowRoot; results: StoredResult[]; view: 'panel' | 'chart' };

/** Mounted once by the workbench; renders nothing a user, a page event or a page query can meet. */
export function ResultWarmUp(): ReactElement | null {
  const [warm, setWarm] = useState<Warm | null>(null);
  useEffect(() => {
    let live = true;
    let chartElement: HTMLElement | null = null;
    let stopWaiting: () => void = () => undefined;
    const warmChart = async (): Promise<void> => {
      // A chart the user opened has loaded and run the code already.
      if (document.querySelector('[data-testid="result-chart"][data-chart-state="painted"]')) return;
      // Drawn over frames: the chart library's module loads and the chart draws and is zoomed
      // as a user would see it, each frame's work a frame's. A run the user starts meanwhile
      // has those frames: the warm-up goes, and begins again once the page is quiet.
      const { element, host } = hiddenHost();
      chartElement = element;
      setWarm({ host, results: [warmChartResult()], view: 'chart' });
      const undisturbed = () => live && !resultWorkRunning();
      const chart = await paintedChart(host, undisturbed);
      if (chart) await zoomChart(chart, undisturbed);
      const interrupted = live && resultWorkRunning();
      if (live) setWarm(null);
      element.remove();
      chartElement = null;
      if (interrupted)
        cancel = whenPageQuiet(() => {
          if (live) void warmChart();
        }, CHART_RETRY_QUIET_MS);
    };
    let cancel: () => void = () => undefined;
    const warmPanel = () => {
      const answer = warmAnswer();
      void warmAnswerReader(answer);
      void resultViewsReady().then(() => {
        if (!live) return;
        cancel = whenIdle(() => {
          if (!live) return;
          // The panel is drawn, its effects run and it goes before any other event or query can reach it.
          const { element, host } = hiddenHost();
          const results = [readQueryAnswer(answer).stored];
          flushSync(() => setWarm({ host, results, view: 'panel' }));
          flushSync(() => setWarm(null));
          element.remove();
          stopWaiting = once(
            useTabStore,
            (state) => state.tabs.some(resultsAllIn),
            () => {
              cancel = whenPageQuiet(() => {
                if (live) void warmChart();
              });
            },
          );
        }, 500);
      });
    };
    // A page without a connection has nothing to run: it does not hold the result views' code.
    const stopWaitingForConnection = once(
      useConnectionStore,
      (state) => state.connections.length > 0,
      () => {
        cancel = whenIdle(warmPanel, 1_500);
      },
    );
    return () => {
      stopWaitingForConnection();
      live = false;
      stopWaiting();
      cancel();
      chartElement?.remove();
    };
  }, []);
  if (!warm) return null;
  return createPortal(
    <div style={{ width: 800, height: 300, display: 'flex', flexDirection: 'column' }}>
      {warm.view === 'panel' ? (
        <ResultPanel queryResults={warm.results} executedQueries={[WARM_STATEMENT]} executionTime={1} />
      ) : (
        <DefaultResultChart result={warm.results[0] as StoredResult} statement={WARM_STATEMENT} />
      )}
    </div>,
    warm.host,
  );
}
