// The browser's own state apart from the listing: the order of the entries, the selection (click,
// shift and ctrl, the band drawn with the mouse), the next page on scrolling, the refresh key, the
// drop of files, the preview's temporary file and the tree's request for the bucket's permissions.
import { useEffect, useMemo, useRef, useState, type DragEvent, type MouseEvent, type MutableRefObject } from 'react';

import type { S3Object } from '../api/s3Service';
import type { SortOrder } from '../components/S3Table';
import { BUCKET_REQUEST_EVENT, takeBucketRequest, type BucketRequestDetail } from '../utils/bucketRequests';
import { tempFileCache } from '../utils/tempFileCache';
import { bucketEntry } from './useBucketListing';
import type { DialogState } from './useS3Actions';

/** Removes the file an earlier preview left, if any. */
export function dropPreviewTemp(previewTemp: MutableRefObject<string | null>): void {
  const temp = previewTemp.current;
  previewTemp.current = null;
  if (temp) void tempFileCache.removeFile(temp);
}

/** The preview's temporary video file, which goes with the tab. */
export function usePreviewTemp(connectionId: string): MutableRefObject<string | null> {
  const previewTemp = useRef<string | null>(null);
  useEffect(() => () => dropPreviewTemp(previewTemp), [connectionId]);
  return previewTemp;
}

/** The refresh key reads the listing again, in the tab on screen only. */
export function useRefreshKey(reload: () => void) {
  const onScreen = useRef<HTMLDivElement>(null);
  const reloadRef = useRef(reload);
  reloadRef.current = reload;
  useEffect(() => {
    const onRefresh = () => {
      if (onScreen.current?.offsetParent) reloadRef.current();
    };
    document.addEventListener('refresh-view', onRefresh);
    return () => document.removeEventListener('refresh-view', onRefresh);
  }, []);
  useEffect(() => {
    reload();
  }, [reload]);
  return onScreen;
}

/** The next page comes when the sentinel under the list scrolls into view. */
export function useNextPage(
  { hasMore, loading, loadEntries }: { hasMore: boolean; loading: boolean; loadEntries: (more: boolean) => unknown },
  viewMode: string,
) {
  const scroller = useRef<HTMLDivElement>(null);
  const sentinel = useRef<HTMLDivElement>(null);
  const loadMore = useRef(() => {});
  loadMore.current = () => {
    if (hasMore && !loading) void loadEntries(true);
  };
  useEffect(() => {
    const target = sentinel.current;
    if (!target || !hasMore) return;
    const observer = new IntersectionObserver(
      (seen) => {
        if (seen.some((entry) => entry.isIntersecting)) loadMore.current();
      },
      { root: scroller.current, rootMargin: '100px', threshold: 0.1 },
    );
    observer.observe(target);
    return () => observer.disconnect();
  }, [hasMore, loading, viewMode]);
  return { scroller, sentinel };
}

/** Folders first inside a bucket, then by the chosen column. */
export function useSortedEntries(entries: S3Object[], sortBy: SortOrder, atRoot: boolean): S3Object[] {
  return useMemo(() => {
    const list = [...entries];
    const factor = sortBy.order === 'asc' ? 1 : -1;
    list.sort((a, b) => {
      if (!atRoot && a.isDirectory !== b.isDirectory) return a.isDirectory ? -1 : 1;
      if (sortBy.field === 'size') return (a.size - b.size) * factor;
      if (sortBy.field === 'lastModified') return (a.lastModified.getTime() - b.lastModified.getTime()) * factor;
      return a.name.localeCompare(b.name) * factor;
    });
    return list;
  }, [entries, sortBy, atRoot]);
}

/** The chosen entries: a click chooses one, shift a run from the last one, ctrl adds or removes. */
export function useSelection(shown: S3Object[]) {
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [anchor, setAnchor] = useState(-1);
  const selectedEntries = useMemo(() => shown.filter((entry) => selected.has(entry.key)), [shown, selected]);
  const toggle = (key: string, index: number) => {
    setSelected((current) => {
      const next = new Set(current);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });
    setAnchor(index);
  };
  const clickEntry = (event: MouseEvent, index: number) => {
    const entry = shown[index];
    if (!entry) return;
    if (event.shiftKey && anchor >= 0) {
      const next = new Set(selected);
      const [from, to] = anchor < index ? [anchor, index] : [index, anchor];
      for (let i = from; i <= to; i += 1) next.add(shown[i]!.key);
      setSelected(next);
    } else if (event.ctrlKey || event.metaKey) {
      toggle(entry.key, index);
    } else {
      setSelected(new Set([entry.key]));
      setAnchor(index);
    }
  };
  const selectAll = (value: boolean) => {
    setSelected(value ? new Set(shown.map((entry) => entry.key)) : new Set());
    setAnchor(-1);
  };
  const clear = () => {
    setSelected(new Set());
    setAnchor(-1);
  };
  return { selected, setSelected, setAnchor, selectedEntries, toggle, clickEntry, selectAll, clear };
}

export type Selection = ReturnType<typeof useSelection>;

export interface Band {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

/** A band drawn over the list's free space chooses the entries it touches. */
export function useSelectionBand(resizing: MutableRefObject<boolean>, setSelected: (keys: Set<string>) => void) {
  const [band, setBand] = useState<Band | null>(null);
  const startBand = (event: MouseEvent<HTMLDivElement>) => {
    if (event.button !== 0 || resizing.current) return;
    const target = event.target as HTMLElement;
    if (target.closest('[data-entry], thead, [data-resize]')) return;
    const box = event.currentTarget.getBoundingClientRect();
    const x = event.clientX - box.left + event.currentTarget.scrollLeft;
    const y = event.clientY - box.top + event.currentTarget.scrollTop;
    setBand({ x0: x, y0: y, x1: x, y1: y });
    setSelected(new Set());
  };
  const moveBand = (event: MouseEvent<HTMLDivElement>) => {
    if (!band) return;
    const container = event.currentTarget;
    const box = container.getBoundingClientRect();
    const next = {
      ...band,
      x1: event.clientX - box.left + container.scrollLeft,
      y1: event.clientY - box.top + container.scrollTop,
    };
    setBand(next);
    const [left, right] = [Math.min(next.x0, next.x1), Math.max(next.x0, next.x1)];
    const [top, bottom] = [Math.min(next.y0, next.y1), Math.max(next.y0, next.y1)];
    const hit = new Set<string>();
    container.querySelectorAll<HTMLElement>('[data-entry]').forEach((node) => {
      const rect = node.getBoundingClientRect();
      const l = rect.left - box.left + container.scrollLeft;
      const tp = rect.top - box.top + container.scrollTop;
      if (l < right && l + rect.width > left && tp < bottom && tp + rect.height > top) hit.add(node.dataset.entry!);
    });
    setSelected(hit);
  };
  return { band, startBand, moveBand, endBand: () => setBand(null) };
}

/** Files dragged over an open bucket show the drop zone and are uploaded when dropped. */
export function useFileDrop(bucket: string, uploadFiles: (files: File[], dropped: boolean) => unknown) {
  const [dragging, setDragging] = useState(false);
  const handlers = {
    onDragOver: (event: DragEvent<HTMLDivElement>) => {
      if (!bucket || !event.dataTransfer.types.includes('Files')) return;
      event.preventDefault();
      setDragging(true);
    },
    onDragLeave: (event: DragEvent<HTMLDivElement>) => {
      if (event.currentTarget === event.target) setDragging(false);
    },
    onDrop: (event: DragEvent<HTMLDivElement>) => {
      event.preventDefault();
      setDragging(false);
      const files = Array.from(event.dataTransfer.files);
      if (files.length > 0) void uploadFiles(files, true);
    },
  };
  return { dragging, handlers };
}

/** The tree's "bucket permissions" opens this tab and asks for the dialog. */
export function useBucketRequest(connectionId: string, tabBucket: string, setDialog: (state: DialogState) => void) {
  useEffect(() => {
    const take = () => {
      if (takeBucketRequest(connectionId, tabBucket) === 'permissions' && tabBucket)
        setDialog({ kind: 'permissions', entry: bucketEntry(tabBucket), forBucket: true });
    };
    take();
    const onRequest = (event: Event) => {
      const detail = (event as CustomEvent<BucketRequestDetail>).detail;
      if (detail?.connectionId === connectionId && detail.bucket === tabBucket) take();
    };
    document.addEventListener(BUCKET_REQUEST_EVENT, onRequest);
    return () => document.removeEventListener(BUCKET_REQUEST_EVENT, onRequest);
  }, [connectionId, tabBucket, setDialog]);
}
