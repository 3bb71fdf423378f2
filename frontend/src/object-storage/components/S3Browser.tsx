// The content of an object-storage tab: a file manager over one connection. At the root it lists
// the buckets as folders, inside a bucket the folders and files of the current prefix page by page.
import {
  ChevronRight,
  ClipboardPaste,
  Copy,
  Download,
  Eye,
  EyeOff,
  FolderPlus,
  Grid3x3,
  Home,
  Link,
  List,
  Loader2,
  MoreHorizontal,
  RefreshCw,
  Scissors,
  Shield,
  Trash2,
  Upload,
} from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent, type ReactElement } from 'react';

import {
  Button,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
  Input,
  useEscapeToClose,
} from '@components';
import { useConnectionStore } from '@connections';
import { cn } from '@core';
import { useTranslation } from '@i18n';

import { getProviderCapabilities, type S3Object } from '../api/s3Service';
import { buildBreadcrumbs, formatFileSize, isPreviewable } from '../utils/files';
import { FileThumbnail } from './FileThumbnail';
import { S3Dialogs } from './dialogs/S3Dialogs';
import { entryMenu } from './entryMenus';
import { INITIAL_WIDTHS, S3Table, type ColumnWidths, type SortField } from './S3Table';
import { bucketEntry, useBucketListing } from '../hooks/useBucketListing';
import { useUploads } from '../hooks/useUploads';
import { tempFileCache } from '../utils/tempFileCache';
import { BUCKET_REQUEST_EVENT, takeBucketRequest, type BucketRequestDetail } from '../utils/bucketRequests';
import { useS3Actions, type Clipboard, type DialogState } from '../hooks/useS3Actions';

export interface S3BrowserProps {
  connectionId: string;
  connectionName?: string;
  defaultBucket?: string;
}

export function S3Browser({ connectionId, connectionName = 'S3', defaultBucket }: S3BrowserProps): ReactElement {
  const { t } = useTranslation('s3');
  const provider = useConnectionStore(
    (state) => state.connections.find((entry) => entry.id === connectionId)?.driverConfig?.s3?.provider,
  );
  const caps = useMemo(() => getProviderCapabilities(provider), [provider]);
  const [bucket, setBucket] = useState(defaultBucket ?? '');
  const [path, setPath] = useState('');
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [anchor, setAnchor] = useState(-1);
  const [search, setSearch] = useState('');
  const [viewMode, setViewMode] = useState<'list' | 'grid'>('list');
  // Names beginning with "." (".env", but also "." and ".." as key segments) stay out of view
  // until the user asks for them.
  const [showHidden, setShowHidden] = useState(false);
  const [sortBy, setSortBy] = useState<{ field: SortField; order: 'asc' | 'desc' }>({ field: 'name', order: 'asc' });
  const [clipboard, setClipboard] = useState<Clipboard | null>(null);
  const [dialog, setDialog] = useState<DialogState>({ kind: 'none' });
  const [menu, setMenu] = useState<{ x: number; y: number; entry: S3Object } | null>(null);
  const closeMenu = useCallback(() => setMenu(null), []);
  useEscapeToClose(menu !== null, closeMenu);
  const [dragging, setDragging] = useState(false);
  const [band, setBand] = useState<{ x0: number; y0: number; x1: number; y1: number } | null>(null);
  const [widths, setWidths] = useState<ColumnWidths>(INITIAL_WIDTHS);
  const resizing = useRef(false);
  const scroller = useRef<HTMLDivElement>(null);
  const sentinel = useRef<HTMLDivElement>(null);
  const previewTemp = useRef<string | null>(null);
  const atRoot = bucket === '';

  // An earlier preview's video file goes with the tab.
  useEffect(
    () => () => {
      const temp = previewTemp.current;
      previewTemp.current = null;
      if (temp) void tempFileCache.removeFile(temp);
    },
    [connectionId],
  );

  const { entries, setEntries, loading, setLoading, loadError, setToken, hasMore, setHasMore, loadEntries, reload } =
    useBucketListing({ connectionId, caps, bucket, path, search, showHidden, t });
  const { upload, uploadFiles, cancelUpload, chooser } = useUploads({ connectionId, bucket, path, t, reload });

  // The refresh key reads the listing again, in the tab on screen only.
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

  // The next page comes when the sentinel under the list scrolls into view.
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

  const shown = useMemo(() => {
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

  const selectedEntries = useMemo(() => shown.filter((entry) => selected.has(entry.key)), [shown, selected]);

  const navigate = (nextBucket: string, nextPath: string) => {
    setEntries([]);
    setSelected(new Set());
    setAnchor(-1);
    setToken(undefined);
    setHasMore(false);
    setLoading(true);
    setBucket(nextBucket);
    setPath(nextPath);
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
  const toggle = (key: string, index: number) => {
    setSelected((current) => {
      const next = new Set(current);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });
    setAnchor(index);
  };

  const open = (entry: S3Object) => {
    if (entry.isDirectory) {
      if (atRoot) navigate(entry.name, '');
      else navigate(bucket, entry.key);
    } else preview(entry);
  };

  // A file the page cannot show is downloaded instead; an earlier preview's video file goes.
  function preview(entry: S3Object) {
    if (!isPreviewable(entry)) {
      void actions.download([entry]);
      return;
    }
    const temp = previewTemp.current;
    previewTemp.current = null;
    if (temp) void tempFileCache.removeFile(temp);
    setDialog({ kind: 'preview', entry });
  }

  const ops = {
    connectionId,
    bucket,
    path,
    caps,
    entries: shown,
    listing: entries,
    previewTemp,
    preview: (entry: S3Object) => preview(entry),
    reload,
    t,
    setDialog,
    clipboard,
    setClipboard,
    setSelected,
    setEntries,
  };

  // The tree's "bucket permissions" opens this tab and asks for the dialog.
  const tabBucket = defaultBucket ?? '';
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
  }, [connectionId, tabBucket]);

  const actions = useS3Actions(ops);
  const canDelete = atRoot ? caps.deleteBucket : caps.deleteObject;
  const reason = t('s3:capability.not_supported');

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

  const showAcl = atRoot ? caps.bucketAcl || caps.bucketPolicy : caps.objectAcl;
  const crumbs = buildBreadcrumbs(bucket, path);
  const selectedSize = selectedEntries.reduce((total, entry) => total + entry.size, 0);

  return (
    <div
      ref={onScreen}
      className="s3-browser"
      data-testid="s3-browser"
      onClick={() => setMenu(null)}
      onDragOver={(event) => {
        if (!bucket || !event.dataTransfer.types.includes('Files')) return;
        event.preventDefault();
        setDragging(true);
      }}
      onDragLeave={(event) => {
        if (event.currentTarget === event.target) setDragging(false);
      }}
      onDrop={(event) => {
        event.preventDefault();
        setDragging(false);
        const files = Array.from(event.dataTransfer.files);
        if (files.length > 0) void uploadFiles(files, true);
      }}
    >
      <div className="s3-toolbar flex flex-wrap items-center gap-1 border-b px-2 py-1">
        <input
          ref={chooser}
          type="file"
          multiple
          hidden
          data-testid="s3-upload-input"
          onChange={(event) => void uploadFiles(Array.from(event.target.files ?? []))}
        />
        <Button
          size="sm"
          variant="ghost"
          data-testid="s3-upload"
          disabled={!bucket || !caps.uploadObject}
          title={!caps.uploadObject ? reason : t('s3:upload.title')}
          onClick={() => chooser.current?.click()}
        >
          <Upload className="mr-1 h-4 w-4" />
          {t('s3:upload.title')}
        </Button>
        <Button
          size="sm"
          variant="ghost"
          data-testid="s3-download"
          disabled={atRoot || selectedEntries.length === 0 || !caps.downloadObject}
          title={!caps.downloadObject ? reason : t('s3:download.title')}
          onClick={() => void actions.download(selectedEntries)}
        >
          <Download className="mr-1 h-4 w-4" />
          {t('s3:download.title')}
        </Button>
        {atRoot ? (
          <Button
            size="sm"
            variant="ghost"
            data-testid="s3-new-bucket"
            disabled={!caps.createBucket}
            title={!caps.createBucket ? reason : t('s3:new_bucket')}
            onClick={() => setDialog({ kind: 'bucket' })}
          >
            <FolderPlus className="mr-1 h-4 w-4" />
            {t('s3:new_bucket')}
          </Button>
        ) : (
          <Button
            size="sm"
            variant="ghost"
            data-testid="s3-new-folder"
            disabled={!caps.createFolder}
            title={!caps.createFolder ? reason : t('s3:new_folder')}
            onClick={() => setDialog({ kind: 'folder' })}
          >
            <FolderPlus className="mr-1 h-4 w-4" />
            {t('s3:new_folder')}
          </Button>
        )}
        <Button
          size="sm"
          variant="ghost"
          data-testid="s3-delete"
          disabled={selectedEntries.length === 0 || !canDelete}
          title={!canDelete ? reason : t('s3:delete.title')}
          onClick={() => void actions.remove(selectedEntries)}
        >
          <Trash2 className="mr-1 h-4 w-4" />
          {t('s3:delete.title')}
        </Button>
        <Button
          size="sm"
          variant="ghost"
          data-testid="s3-refresh"
          disabled={atRoot}
          onClick={reload}
          title={t('s3:refresh')}
        >
          <RefreshCw className="mr-1 h-4 w-4" />
          {t('s3:refresh')}
        </Button>
        {!atRoot && (caps.bucketAcl || caps.bucketPolicy) ? (
          <Button
            size="sm"
            variant="ghost"
            data-testid="s3-bucket-permissions"
            title={t('s3:permissions.bucket_menu')}
            onClick={() => setDialog({ kind: 'permissions', entry: bucketEntry(bucket), forBucket: true })}
          >
            <Shield className="mr-1 h-4 w-4" />
            {t('s3:permissions.bucket_menu')}
          </Button>
        ) : null}
        <DropdownMenu>
          <DropdownMenuTrigger asChild>
            <Button size="sm" variant="ghost" data-testid="s3-more" title={t('s3:more')}>
              <MoreHorizontal className="h-4 w-4" />
            </Button>
          </DropdownMenuTrigger>
          <DropdownMenuContent>
            <DropdownMenuItem
              data-testid="s3-menu-copy"
              disabled={atRoot || selectedEntries.length === 0 || !caps.copyObject}
              onSelect={() => actions.toClipboard('copy', selectedEntries)}
            >
              <Copy className="mr-2 h-4 w-4" />
              {t('s3:copy.title')}
            </DropdownMenuItem>
            <DropdownMenuItem
              data-testid="s3-menu-cut"
              disabled={atRoot || selectedEntries.length === 0 || !caps.moveObject}
              onSelect={() => actions.toClipboard('cut', selectedEntries)}
            >
              <Scissors className="mr-2 h-4 w-4" />
              {t('s3:cut.title')}
            </DropdownMenuItem>
            <DropdownMenuItem
              data-testid="s3-menu-paste"
              disabled={atRoot || !clipboard || !(caps.copyObject || caps.moveObject)}
              onSelect={() => void actions.paste()}
            >
              <ClipboardPaste className="mr-2 h-4 w-4" />
              {t('s3:paste.title')}
            </DropdownMenuItem>
            <DropdownMenuItem
              data-testid="s3-menu-share"
              disabled={atRoot || selectedEntries.length !== 1 || !caps.presignedUrl}
              onSelect={() => actions.share(selectedEntries)}
            >
              <Link className="mr-2 h-4 w-4" />
              {t('s3:presigned_url.generate')}
            </DropdownMenuItem>
          </DropdownMenuContent>
        </DropdownMenu>
        <div className="ml-auto flex items-center gap-1">
          <Button
            size="sm"
            variant={viewMode === 'list' ? 'secondary' : 'ghost'}
            data-testid="s3-view-list"
            title={t('s3:view.list')}
            onClick={() => setViewMode('list')}
          >
            <List className="h-4 w-4" />
          </Button>
          <Button
            size="sm"
            variant={viewMode === 'grid' ? 'secondary' : 'ghost'}
            data-testid="s3-view-grid"
            title={t('s3:view.grid')}
            onClick={() => setViewMode('grid')}
          >
            <Grid3x3 className="h-4 w-4" />
          </Button>
          <Button
            size="sm"
            variant={showHidden ? 'secondary' : 'ghost'}
            data-testid="s3-show-hidden"
            aria-pressed={showHidden}
            disabled={atRoot}
            title={t(showHidden ? 's3:view.hide_hidden' : 's3:view.show_hidden')}
            onClick={() => setShowHidden((shown) => !shown)}
          >
            {showHidden ? <Eye className="h-4 w-4" /> : <EyeOff className="h-4 w-4" />}
          </Button>
          <Input
            className="h-8 w-48"
            placeholder={t('s3:search')}
            data-testid="s3-search"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
          />
        </div>
      </div>

      <nav className="s3-breadcrumbs flex items-center gap-1 px-3 py-1.5 text-sm" data-testid="s3-breadcrumbs">
        {crumbs.length === 0 ? (
          <span className="flex items-center gap-1 font-medium">
            <Home className="h-4 w-4" />
            {connectionName}
          </span>
        ) : (
          <button type="button" className="flex items-center gap-1 hover:underline" onClick={() => navigate('', '')}>
            <Home className="h-4 w-4" />
            {connectionName}
          </button>
        )}
        {crumbs.map((crumb, index) => (
          <span key={`${crumb.path}-${index}`} className="flex items-center gap-1">
            <ChevronRight className="h-3 w-3 text-muted-foreground" />
            {index === crumbs.length - 1 ? (
              <span className="font-medium">{crumb.name}</span>
            ) : (
              <button type="button" className="hover:underline" onClick={() => navigate(bucket, crumb.path)}>
                {crumb.name}
              </button>
            )}
          </span>
        ))}
      </nav>

      {upload ? (
        <div
          className="s3-upload-progress flex items-center gap-2 border-y px-3 py-1 text-xs"
          data-testid="s3-upload-progress"
        >
          <Loader2 className="h-3 w-3 animate-spin" />
          <span className="truncate">
            {t('s3:upload.progress', { done: upload.done, total: upload.total, name: upload.name })}
          </span>
          <span className="shrink-0 tabular-nums text-muted-foreground" data-testid="s3-upload-bytes">
            {t('s3:upload.bytes', { sent: formatFileSize(upload.sent), size: formatFileSize(upload.size) })}
          </span>
          <div className="h-1.5 w-40 shrink-0 overflow-hidden rounded bg-muted">
            <div
              className="h-full bg-primary"
              style={{
                width: `${((upload.done + (upload.size > 0 ? upload.sent / upload.size : 0)) / upload.total) * 100}%`,
              }}
            />
          </div>
          <Button size="sm" variant="ghost" className="h-6" data-testid="s3-upload-cancel" onClick={cancelUpload}>
            {t('common:cancel')}
          </Button>
        </div>
      ) : null}

      <div
        ref={scroller}
        className="relative min-h-0 flex-1 overflow-auto select-none"
        data-testid="s3-list"
        onMouseDown={startBand}
        onMouseMove={moveBand}
        onMouseUp={() => setBand(null)}
        onMouseLeave={() => setBand(null)}
        onScroll={() => setMenu(null)}
      >
        {viewMode === 'list' ? (
          <S3Table
            shown={shown}
            selected={selected}
            allSelected={shown.length > 0 && selectedEntries.length === shown.length}
            loading={loading}
            atRoot={atRoot}
            showAcl={showAcl}
            widths={widths}
            onWidths={setWidths}
            resizing={resizing}
            sortBy={sortBy}
            onSort={setSortBy}
            onSelectAll={(value) => {
              setSelected(value ? new Set(shown.map((entry) => entry.key)) : new Set());
              setAnchor(-1);
            }}
            onRowClick={clickEntry}
            onOpen={open}
            onRowMenu={(event, entry, index) => {
              event.preventDefault();
              if (!selected.has(entry.key)) {
                setSelected(new Set([entry.key]));
                setAnchor(index);
              }
              if (menuItems(entry).length > 0) setMenu({ x: event.clientX, y: event.clientY, entry });
            }}
            onToggle={toggle}
            onProperties={(entry) => setDialog({ kind: 'metadata', entry })}
          />
        ) : (
          <div className="grid grid-cols-6 gap-3 p-3">
            {shown.map((entry, index) => (
              <div
                key={entry.key}
                data-entry={entry.key}
                data-testid="s3-cell"
                className={cn(
                  'flex cursor-default flex-col items-center gap-1 rounded border p-3 hover:bg-muted/50',
                  selected.has(entry.key) && 'border-primary bg-primary/10',
                )}
                onClick={(event) => clickEntry(event, index)}
                onDoubleClick={() => open(entry)}
                onContextMenu={(event) => {
                  event.preventDefault();
                  if (!selected.has(entry.key)) setSelected(new Set([entry.key]));
                  if (menuItems(entry).length > 0) setMenu({ x: event.clientX, y: event.clientY, entry });
                }}
              >
                <FileThumbnail object={entry} connectionId={connectionId} bucket={bucket} viewMode={viewMode} />
                <span className="w-full truncate text-center text-xs">{entry.name}</span>
                {entry.isDirectory ? null : (
                  <span className="text-xs text-muted-foreground">{formatFileSize(entry.size)}</span>
                )}
              </div>
            ))}
          </div>
        )}
        {!loading && loadError ? (
          <div
            className="mx-auto my-8 flex max-w-xl flex-col items-center gap-2 rounded-md border border-destructive/40 bg-destructive/5 p-4 text-center text-sm"
            data-testid="s3-load-error"
            role="alert"
          >
            <span className="font-medium text-destructive">{loadError.title}</span>
            <span className="break-words text-muted-foreground" data-testid="s3-load-error-reason">
              {loadError.reason}
            </span>
            <Button size="sm" variant="outline" data-testid="s3-load-retry" onClick={reload}>
              <RefreshCw className="mr-1 h-4 w-4" />
              {t('s3:error.retry')}
            </Button>
          </div>
        ) : !loading && shown.length === 0 ? (
          <div className="p-8 text-center text-sm text-muted-foreground" data-testid="s3-empty">
            {t('s3:empty')}
          </div>
        ) : null}
        {hasMore ? (
          <div
            ref={sentinel}
            className="flex justify-center p-3 text-xs text-muted-foreground"
            data-testid="s3-sentinel"
          >
            {loading ? (
              <span className="flex items-center gap-1">
                <Loader2 className="h-3 w-3 animate-spin" />
                {t('common:loading')}
              </span>
            ) : (
              t('s3:scroll_to_load_more')
            )}
          </div>
        ) : null}
        {band ? (
          <div
            className="pointer-events-none absolute border border-primary bg-primary/10"
            style={{
              left: Math.min(band.x0, band.x1),
              top: Math.min(band.y0, band.y1),
              width: Math.abs(band.x1 - band.x0),
              height: Math.abs(band.y1 - band.y0),
            }}
          />
        ) : null}
        {dragging ? (
          <div
            className="s3-drop-zone absolute inset-0 flex items-center justify-center border-2 border-dashed border-primary bg-primary/5 text-lg"
            data-testid="s3-drop-zone"
          >
            {t('s3:upload.drop_here')}
          </div>
        ) : null}
      </div>

      <div
        className="s3-status-bar flex items-center justify-between border-t px-3 py-1 text-xs text-muted-foreground"
        data-testid="s3-status"
      >
        <span>
          {t('s3:items', { count: shown.length })}
          {selectedEntries.length > 0
            ? ` | ${t('s3:selected', { count: selectedEntries.length, size: formatFileSize(selectedSize) })}`
            : ''}
        </span>
        <span>{connectionName}</span>
      </div>

      {menu ? (
        <div
          className="s3-context-menu fixed z-50 min-w-44 rounded-md border bg-popover p-1 text-sm shadow-md"
          style={{ left: menu.x, top: menu.y }}
          data-testid="s3-context-menu"
          onClick={(event) => event.stopPropagation()}
        >
          {menuItems(menu.entry).map((item) => (
            <button
              key={item.action}
              type="button"
              data-action={item.action}
              className="flex w-full items-center gap-2 rounded px-2 py-1.5 text-left hover:bg-muted"
              onClick={() => {
                setMenu(null);
                item.run();
              }}
            >
              <item.icon className="h-4 w-4" />
              {item.label}
            </button>
          ))}
        </div>
      ) : null}

      <S3Dialogs dialog={dialog} ops={ops} actions={actions} existingNames={shown.map((entry) => entry.name)} />
    </div>
  );

  function menuItems(entry: S3Object) {
    const targets = selected.has(entry.key) ? selectedEntries : [entry];
    return entryMenu(atRoot, { entry, targets, caps, actions, setDialog, preview }, t);
  }
}
