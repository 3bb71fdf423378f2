// The browser's sections under the toolbar: the path, the upload under way, the list or grid with
// its notices (a refused listing, an empty folder, the next page), the status bar and the
// right-click menu.
import { ChevronRight, Home, Loader2, RefreshCw } from 'lucide-react';
import { useRef, useState, type MouseEvent, type ReactElement, type RefObject } from 'react';

import { Button } from '@components';
import { cn } from '@core';
import { useTranslation } from '@i18n';

import type { S3Object } from '../api/s3Service';
import { useSelectionBand, type Selection } from '../hooks/useBrowserState';
import { buildBreadcrumbs, formatFileSize } from '../utils/files';
import type { ShownMenuItem } from './entryMenus';
import { FileThumbnail } from './FileThumbnail';
import { INITIAL_WIDTHS, S3Table, type ColumnWidths, type SortOrder } from './S3Table';
import type { ViewMode } from './S3Toolbar';

export function Breadcrumbs(props: {
  connectionName: string;
  bucket: string;
  path: string;
  navigate: (bucket: string, path: string) => void;
}): ReactElement {
  const { connectionName, bucket, navigate } = props;
  const crumbs = buildBreadcrumbs(bucket, props.path);
  return (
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
  );
}

export interface UploadState {
  done: number;
  total: number;
  name: string;
  sent: number;
  size: number;
}

export function UploadProgress({ upload, onCancel }: { upload: UploadState; onCancel: () => void }): ReactElement {
  const { t } = useTranslation('s3');
  return (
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
      <Button size="sm" variant="ghost" className="h-6" data-testid="s3-upload-cancel" onClick={onCancel}>
        {t('common:cancel')}
      </Button>
    </div>
  );
}

export interface ListAreaProps {
  connectionId: string;
  bucket: string;
  shown: S3Object[];
  selection: Selection;
  loading: boolean;
  loadError: { title: string; reason: string } | null;
  hasMore: boolean;
  showAcl: boolean;
  viewMode: ViewMode;
  sortBy: SortOrder;
  onSort: (update: (current: SortOrder) => SortOrder) => void;
  scroller: RefObject<HTMLDivElement | null>;
  sentinel: RefObject<HTMLDivElement | null>;
  dragging: boolean;
  reload: () => void;
  onOpen: (entry: S3Object) => void;
  onMenu: (event: MouseEvent, entry: S3Object, index: number) => void;
  onProperties: (entry: S3Object) => void;
  closeMenu: () => void;
}

/** The list or the grid of entries, with the band that selects over it and the drop zone. */
export function ListArea(props: ListAreaProps): ReactElement {
  const { t } = useTranslation('s3');
  const { shown, selection, loading, viewMode } = props;
  const [widths, setWidths] = useState<ColumnWidths>(INITIAL_WIDTHS);
  const resizing = useRef(false);
  const { band, startBand, moveBand, endBand } = useSelectionBand(resizing, selection.setSelected);
  return (
    <div
      ref={props.scroller}
      className="relative min-h-0 flex-1 overflow-auto select-none"
      data-testid="s3-list"
      onMouseDown={startBand}
      onMouseMove={moveBand}
      onMouseUp={endBand}
      onMouseLeave={endBand}
      onScroll={props.closeMenu}
    >
      {viewMode === 'list' ? (
        <S3Table
          shown={shown}
          selected={selection.selected}
          allSelected={shown.length > 0 && selection.selectedEntries.length === shown.length}
          loading={loading}
          atRoot={props.bucket === ''}
          showAcl={props.showAcl}
          widths={widths}
          onWidths={setWidths}
          resizing={resizing}
          sortBy={props.sortBy}
          onSort={props.onSort}
          onSelectAll={selection.selectAll}
          onRowClick={selection.clickEntry}
          onOpen={props.onOpen}
          onRowMenu={props.onMenu}
          onToggle={selection.toggle}
          onProperties={props.onProperties}
        />
      ) : (
        <S3Grid {...props} />
      )}
      <ListNotices {...props} />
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
      {props.dragging ? (
        <div
          className="s3-drop-zone absolute inset-0 flex items-center justify-center border-2 border-dashed border-primary bg-primary/5 text-lg"
          data-testid="s3-drop-zone"
        >
          {t('s3:upload.drop_here')}
        </div>
      ) : null}
    </div>
  );
}

function S3Grid({ shown, selection, connectionId, bucket, viewMode, onOpen, onMenu }: ListAreaProps): ReactElement {
  return (
    <div className="grid grid-cols-6 gap-3 p-3">
      {shown.map((entry, index) => (
        <div
          key={entry.key}
          data-entry={entry.key}
          data-testid="s3-cell"
          className={cn(
            'flex cursor-default flex-col items-center gap-1 rounded border p-3 hover:bg-muted/50',
            selection.selected.has(entry.key) && 'border-primary bg-primary/10',
          )}
          onClick={(event) => selection.clickEntry(event, index)}
          onDoubleClick={() => onOpen(entry)}
          onContextMenu={(event) => onMenu(event, entry, -1)}
        >
          <FileThumbnail object={entry} connectionId={connectionId} bucket={bucket} viewMode={viewMode} />
          <span className="w-full truncate text-center text-xs">{entry.name}</span>
          {entry.isDirectory ? null : (
            <span className="text-xs text-muted-foreground">{formatFileSize(entry.size)}</span>
          )}
        </div>
      ))}
    </div>
  );
}

/** A refused listing in place of the list, an empty folder, or the sentinel of the next page. */
function ListNotices({ shown, loading, loadError, hasMore, sentinel, reload }: ListAreaProps): ReactElement {
  const { t } = useTranslation('s3');
  return (
    <>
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
        <div ref={sentinel} className="flex justify-center p-3 text-xs text-muted-foreground" data-testid="s3-sentinel">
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
    </>
  );
}

export function StatusBar(props: {
  connectionName: string;
  count: number;
  failed: boolean;
  selectedEntries: S3Object[];
}): ReactElement {
  const { t } = useTranslation('s3');
  const { selectedEntries } = props;
  const selectedSize = selectedEntries.reduce((total, entry) => total + entry.size, 0);
  return (
    <div
      className="s3-status-bar flex items-center justify-between border-t px-3 py-1 text-xs text-muted-foreground"
      data-testid="s3-status"
    >
      <span data-testid="s3-status-count">
        {/* A refused listing counts nothing: no "0 items" under its reason. */}
        {props.failed ? '' : t('s3:items', { count: props.count })}
        {selectedEntries.length > 0
          ? ` | ${t('s3:selected', { count: selectedEntries.length, size: formatFileSize(selectedSize) })}`
          : ''}
      </span>
      <span>{props.connectionName}</span>
    </div>
  );
}

export function EntryContextMenu(props: {
  x: number;
  y: number;
  items: ShownMenuItem[];
  close: () => void;
}): ReactElement {
  return (
    <div
      className="s3-context-menu fixed z-50 min-w-44 rounded-md border bg-popover p-1 text-sm shadow-md"
      style={{ left: props.x, top: props.y }}
      data-testid="s3-context-menu"
      onClick={(event) => event.stopPropagation()}
    >
      {props.items.map((item) => (
        <button
          key={item.action}
          type="button"
          data-action={item.action}
          className="flex w-full items-center gap-2 rounded px-2 py-1.5 text-left hover:bg-muted"
          onClick={() => {
            props.close();
            item.run();
          }}
        >
          <item.icon className="h-4 w-4" />
          {item.label}
        </button>
      ))}
    </div>
  );
}
