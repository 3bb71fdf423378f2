// Keys inside the browser: select all rows or none, and the refresh key for the tab on screen.
import { useEffect, useRef, type RefObject } from 'react';

import type { BrowsedTable, BrowserState } from './useBrowserState';
import type { PageLoading } from './usePageLoading';
import type { BrowserView } from './useBrowserView';

export function useBrowserKeys(
  root: RefObject<HTMLDivElement | null>,
  { lazy }: BrowsedTable,
  { page, pageSize, setSelected }: BrowserState,
  { loadPage }: PageLoading,
  { shownRows }: BrowserView,
): void {
  useEffect(() => {
    const box = root.current;
    if (!box) return undefined;
    const onKey = (event: KeyboardEvent) => {
      const target = event.target as HTMLElement | null;
      const typing =
        target && (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.isContentEditable);
      if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'a' && !typing) {
        event.preventDefault();
        event.stopPropagation();
        setSelected((current) => (current.length === shownRows.length ? [] : shownRows.map((_, index) => index)));
      } else if (event.key === 'Escape') setSelected([]);
    };
    box.addEventListener('keydown', onKey, true);
    return () => box.removeEventListener('keydown', onKey, true);
  }, [root, shownRows, setSelected]);

  // The refresh key reads the page again, in the tab on screen only.
  const reloadShown = useRef(() => {});
  reloadShown.current = () => void loadPage(page, pageSize === -1 ? lazy.batchSize : pageSize);
  useEffect(() => {
    const onRefresh = () => {
      if (root.current?.offsetParent) reloadShown.current();
    };
    document.addEventListener('refresh-view', onRefresh);
    return () => document.removeEventListener('refresh-view', onRefresh);
  }, [root]);
}
