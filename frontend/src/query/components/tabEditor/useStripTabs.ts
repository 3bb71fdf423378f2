// The tabs as the strip, the toolbar and the editors draw them. A run's results change nothing
// they show: when only those arrive, the tab editor keeps its last render for the frame that
// draws the results, and takes the new tabs in a render of its own after that frame.
import { startTransition, useEffect, useRef, useState } from 'react';

import { useTabStore, type EditorTab } from '../../state/useTabStore';

const RESULT_KEYS = new Set<string>(['queryResult', 'queryResults', 'executedQueries', 'executionTime']);

function sameBesideResults(a: EditorTab, b: EditorTab): boolean {
  if (a === b) return true;
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  for (const key of keys) {
    if (RESULT_KEYS.has(key)) continue;
    if (!Object.is(a[key as keyof EditorTab], b[key as keyof EditorTab])) return false;
  }
  return true;
}

/** Whether two lists of tabs differ in results alone. */
export function differInResultsAlone(shown: readonly EditorTab[], next: readonly EditorTab[]): boolean {
  if (shown === next || shown.length !== next.length) return false;
  return shown.every((tab, index) => sameBesideResults(tab, next[index] as EditorTab));
}

/** What it returns trails the store by the one frame in which new results are drawn. */
export function useStripTabs(): EditorTab[] {
  const shown = useRef<EditorTab[] | null>(null);
  const takeLatest = useRef(false);
  const [, setCaughtUp] = useState(0);
  const tabs = useTabStore((state) => {
    const previous = shown.current;
    if (!takeLatest.current && previous && differInResultsAlone(previous, state.tabs)) return previous;
    return state.tabs;
  });
  shown.current = tabs;
  useEffect(() => {
    takeLatest.current = false;
  });
  useEffect(() => {
    let frame = 0;
    let timer = 0;
    const unsubscribe = useTabStore.subscribe((state) => {
      if (frame || timer || !shown.current || !differInResultsAlone(shown.current, state.tabs)) return;
      // After the frame that shows the results; a transition, so that it waits for them too.
      frame = requestAnimationFrame(() => {
        frame = 0;
        timer = window.setTimeout(() => {
          timer = 0;
          takeLatest.current = true;
          startTransition(() => setCaughtUp((count) => count + 1));
        }, 0);
      });
    });
    return () => {
      unsubscribe();
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, []);
  return tabs;
}
