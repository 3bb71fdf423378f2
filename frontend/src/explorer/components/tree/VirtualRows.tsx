// The tree's rows: only those in view are drawn, each the same height.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from 'react';

import { Button } from '@components';
import { useTranslation } from '@i18n';
import { useTheme } from '@theme';

import { activationKey, nodeConnectionId, TreeDataLoader, VisibleRows } from '../../utils/treeModel';
import { TreeNodeRenderer, type RowHandlers } from '../TreeNodeRenderer';
import type { TreeState } from './useTreeState';

const ROW_HEIGHT = 24;

// Rows drawn beyond each edge of the view, so that a small scroll shows drawn rows at once.
const OVERSCAN = 4;

/** Which rows of equal height a scrolling element shows: it follows the element's scroll position
 * and height. Every row has the same height, so the window is worked out from the position alone,
 * whatever the number of rows. */
function useRowWindow(scrollRef: RefObject<HTMLDivElement | null>, count: number) {
  const [view, setView] = useState({ top: 0, height: 0 });
  useLayoutEffect(() => {
    const element = scrollRef.current;
    if (!element) return undefined;
    const read = () =>
      setView((current) =>
        current.top === element.scrollTop && current.height === element.clientHeight
          ? current
          : { top: element.scrollTop, height: element.clientHeight },
      );
    read();
    element.addEventListener('scroll', read, { passive: true });
    const resized = typeof ResizeObserver === 'function' ? new ResizeObserver(read) : undefined;
    resized?.observe(element);
    return () => {
      element.removeEventListener('scroll', read);
      resized?.disconnect();
    };
  }, [scrollRef]);
  const first = Math.min(count, Math.max(0, Math.floor(view.top / ROW_HEIGHT) - OVERSCAN));
  const end = Math.min(count, Math.ceil((view.top + view.height) / ROW_HEIGHT) + OVERSCAN);
  const scrollToIndex = useCallback(
    (index: number) => {
      const element = scrollRef.current;
      if (!element) return;
      // The row's middle at the view's middle, within the list's extent.
      const wanted = index * ROW_HEIGHT + ROW_HEIGHT / 2 - element.clientHeight / 2;
      element.scrollTop = Math.max(0, Math.min(wanted, count * ROW_HEIGHT - element.clientHeight));
    },
    [scrollRef, count],
  );
  return { first, end, scrollToIndex };
}

/** Only the visible rows are drawn; a revealed node scrolls into view once its row exists. */
export function VirtualRows(props: {
  rows: VisibleRows;
  loader: TreeDataLoader;
  state: TreeState;
  handlers: RowHandlers;
  isDatabaseOpened: (connectionId: string, key: string) => boolean;
  onRefresh?: () => void;
}) {
  const { t: translate, ready } = useTranslation('databaseExplorer');
  // A new text function once the texts have loaded too, so that rows and the labels kept per
  // text function are made again.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const t = useMemo(() => (key: string) => translate(key), [translate, ready]);
  const dark = useTheme().resolvedTheme === 'dark';
  const { rows, loader, state, handlers } = props;
  const { pendingScroll, selected, expanded, loadingIds, loaded } = state;
  const scrollRef = useRef<HTMLDivElement>(null);
  const { first, end, scrollToIndex } = useRowWindow(scrollRef, rows.length);
  const shown = end - first;

  useEffect(() => {
    const id = pendingScroll.current;
    if (!id) return;
    const index = rows.indexOf(id);
    if (index < 0) return;
    pendingScroll.current = null;
    scrollToIndex(index);
  }, [rows, scrollToIndex, pendingScroll]);
  return (
    <div ref={scrollRef} className="h-full overflow-auto" data-testid="explorer-tree" role="tree" tabIndex={-1}>
      <div style={{ height: rows.length * ROW_HEIGHT, position: 'relative' }}>
        {Array.from({ length: Math.max(0, end - first) }, (_, offset) => {
          const index = first + offset;
          const row = rows.at(index);
          // The room kept for rows still being read stays empty.
          if (!row) return null;
          const key = activationKey(row.node);
          return (
            <div
              // The shown rows are consecutive, so this is unique among them; a row scrolled in
              // takes over the element of one scrolled out instead of building a new one.
              key={index % shown}
              style={{
                position: 'absolute',
                top: 0,
                left: 0,
                right: 0,
                height: ROW_HEIGHT,
                transform: `translateY(${index * ROW_HEIGHT}px)`,
                // A row's contents never change the size or paint of anything else.
                contain: 'strict',
              }}
            >
              <TreeNodeRenderer
                node={row.node}
                level={row.level}
                selected={selected === row.id}
                expanded={expanded.has(row.id)}
                loading={loadingIds.has(row.id) || row.node.isLoading}
                childrenLoaded={row.node.children !== undefined || loaded.current.has(row.id)}
                hasVisibleChildren={loader.shownChildren(row.node).length > 0}
                opened={key ? props.isDatabaseOpened(nodeConnectionId(row.node), key) : false}
                handlers={handlers}
                t={t}
                dark={dark}
              />
            </div>
          );
        })}
      </div>
      {rows.length === 0 && (
        <div className="p-4 text-center text-xs text-muted-foreground">
          <Button size="sm" variant="outline" onClick={props.onRefresh}>
            {t('retry')}
          </Button>
        </div>
      )}
    </div>
  );
}
