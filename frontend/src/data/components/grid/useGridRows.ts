// The rows the grid shows: the source searched, sorted and cut to the current page; and the next
// rows asked for as the user nears the end of what is loaded.
import type { Rectangle } from '@glideapps/glide-data-grid';
import { useCallback, useMemo } from 'react';

import { rowsShown, type Pagination, type RowSource, type SortState } from '../../utils/gridModel';

export function useGridRows(source: RowSource, search: string, sort: SortState | null, pagination: Pagination | null) {
  return useMemo(
    () => rowsShown(source, { search, sort, pagination }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [source, search, sort, pagination?.current, pagination?.pageSize, pagination?.serverSide],
  );
}

export function useLoadMore(
  rowCount: number,
  hasNextPage: boolean,
  onLoadMore: (() => void) | undefined,
  isLoadingMore: boolean,
): (range: Rectangle) => void {
  return useCallback(
    (range: Rectangle) => {
      if (!hasNextPage || !onLoadMore || isLoadingMore) return;
      if (range.y + range.height >= rowCount * 0.8) onLoadMore();
    },
    [hasNextPage, onLoadMore, isLoadingMore, rowCount],
  );
}
