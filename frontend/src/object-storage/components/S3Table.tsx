// The browser's list view: one row per entry, columns that sort and resize, each entry's access.
import { Info, Loader2 } from 'lucide-react';
import type { MouseEvent, MutableRefObject, ReactElement } from 'react';

import { Checkbox } from '@components';
import { cn } from '@core';
import { useTranslation } from '@i18n';

import type { S3Object } from '../api/s3Service';
import { formatFileSize, formatTime } from '../utils/files';
import { FileIcon } from './FileIcon';

export type SortField = 'name' | 'size' | 'lastModified';
export type SortOrder = { field: SortField; order: 'asc' | 'desc' };

const ACL_BADGE: Record<string, string> = {
  private: 'bg-muted text-muted-foreground',
  'public-read': 'bg-blue-500/15 text-blue-600 dark:text-blue-400',
  'public-read-write': 'bg-orange-500/15 text-orange-600 dark:text-orange-400',
};

export interface ColumnWidths {
  name: number;
  size: number;
  count: number;
  permissions: number;
  modified: number;
}

export const INITIAL_WIDTHS: ColumnWidths = { name: 400, size: 150, count: 150, permissions: 150, modified: 200 };

const MIN_COLUMN = 80;

/** Moves `delta` pixels from the neighbour to the column, neither going below the minimum. */
export function resizeColumns(
  start: ColumnWidths,
  column: keyof ColumnWidths,
  neighbour: keyof ColumnWidths,
  delta: number,
): ColumnWidths {
  const bounded = Math.max(MIN_COLUMN - start[column], Math.min(start[neighbour] - MIN_COLUMN, delta));
  return { ...start, [column]: start[column] + bounded, [neighbour]: start[neighbour] - bounded };
}

export interface S3TableProps {
  shown: S3Object[];
  selected: Set<string>;
  allSelected: boolean;
  loading: boolean;
  atRoot: boolean;
  showAcl: boolean;
  widths: ColumnWidths;
  onWidths: (widths: ColumnWidths) => void;
  /** Set while a column edge is dragged, so that the drag selects nothing. */
  resizing: MutableRefObject<boolean>;
  sortBy: SortOrder;
  onSort: (update: (current: SortOrder) => SortOrder) => void;
  onSelectAll: (all: boolean) => void;
  onRowClick: (event: MouseEvent, index: number) => void;
  onOpen: (entry: S3Object) => void;
  onRowMenu: (event: MouseEvent, entry: S3Object, index: number) => void;
  onToggle: (key: string, index: number) => void;
  onProperties: (entry: S3Object) => void;
}

/** The right neighbour a column's edge gives width to or takes it from. */
function neighbourOf(column: Exclude<keyof ColumnWidths, 'modified'>, atRoot: boolean, showAcl: boolean) {
  if (column === 'name') return 'size';
  if (column === 'size') return atRoot ? 'count' : 'modified';
  if (column === 'count') return showAcl ? 'permissions' : 'modified';
  return 'modified';
}

type HeadProps = Pick<
  S3TableProps,
  'allSelected' | 'atRoot' | 'showAcl' | 'widths' | 'onWidths' | 'resizing' | 'sortBy' | 'onSort' | 'onSelectAll'
>;

// Dragging a column's edge widens it and narrows its right neighbour by as much.
function ResizeHandle(props: HeadProps & { column: Exclude<keyof ColumnWidths, 'modified'> }): ReactElement {
  const { column, resizing, widths, onWidths } = props;
  const neighbour = neighbourOf(column, props.atRoot, props.showAcl);
  return (
    <span
      data-resize={column}
      className="absolute right-0 top-0 h-full w-1.5 cursor-col-resize hover:bg-primary/30"
      onMouseDown={(event) => {
        event.preventDefault();
        event.stopPropagation();
        resizing.current = true;
        const startX = event.clientX;
        const start = { ...widths };
        const move = (moved: globalThis.MouseEvent) => {
          onWidths(resizeColumns(start, column, neighbour, moved.clientX - startX));
        };
        const up = () => {
          resizing.current = false;
          window.removeEventListener('mousemove', move);
          window.removeEventListener('mouseup', up);
        };
        window.addEventListener('mousemove', move);
        window.addEventListener('mouseup', up);
      }}
    />
  );
}

function SortHeader({ field, label, sortBy, onSort }: HeadProps & { field: SortField; label: string }): ReactElement {
  return (
    <button
      type="button"
      className="flex items-center gap-1 hover:text-foreground"
      data-testid={`s3-sort-${field}`}
      onClick={() =>
        onSort((current) => ({ field, order: current.field === field && current.order === 'asc' ? 'desc' : 'asc' }))
      }
    >
      {label}
      {sortBy.field === field ? <span>{sortBy.order === 'asc' ? '↑' : '↓'}</span> : null}
    </button>
  );
}

function TableHead(props: HeadProps): ReactElement {
  const { t } = useTranslation('s3');
  const { widths, atRoot, showAcl } = props;
  return (
    <thead className="sticky top-0 z-10 bg-background text-left text-xs text-muted-foreground">
      <tr className="border-b">
        <th className="w-12 px-3 py-2">
          <Checkbox
            data-testid="s3-select-all"
            checked={props.allSelected}
            onCheckedChange={(value) => props.onSelectAll(value === true)}
          />
        </th>
        <th className="relative px-2 py-2" style={{ width: widths.name }}>
          <SortHeader {...props} field="name" label={t('s3:name')} />
          <ResizeHandle {...props} column="name" />
        </th>
        <th className="relative px-2 py-2" style={{ width: widths.size }}>
          <SortHeader {...props} field="size" label={t('s3:size')} />
          <ResizeHandle {...props} column="size" />
        </th>
        {atRoot ? (
          <th className="relative px-2 py-2" style={{ width: widths.count }}>
            {t('s3:object_count')}
            <ResizeHandle {...props} column="count" />
          </th>
        ) : null}
        {showAcl ? (
          <th className="relative px-2 py-2" style={{ width: widths.permissions }}>
            {t('s3:permissions.title')}
            <ResizeHandle {...props} column="permissions" />
          </th>
        ) : null}
        <th className="px-2 py-2" style={{ width: widths.modified }}>
          <SortHeader {...props} field="lastModified" label={t('s3:modified')} />
        </th>
      </tr>
    </thead>
  );
}

function AclCell({ entry }: { entry: S3Object }): ReactElement {
  const { t } = useTranslation('s3');
  if (entry.acl === undefined) return <Loader2 className="h-3 w-3 animate-spin" />;
  if (entry.acl === null)
    return (
      <span className="text-xs text-muted-foreground" title={entry.aclFailure?.text} data-testid="s3-acl-unknown">
        {entry.aclFailure?.unsupported ? t('s3:store_error.cell_unsupported') : t('s3:permissions.no_permission_info')}
      </span>
    );
  return (
    <span
      className={cn(
        'rounded px-2 py-0.5 text-xs',
        ACL_BADGE[entry.acl] ?? 'bg-green-500/15 text-green-600 dark:text-green-400',
      )}
    >
      {t(`s3:permissions.${entry.acl}`)}
    </span>
  );
}

type RowProps = Pick<
  S3TableProps,
  'selected' | 'atRoot' | 'showAcl' | 'onRowClick' | 'onOpen' | 'onRowMenu' | 'onToggle' | 'onProperties'
> & { entry: S3Object; index: number };

function NameCell({ entry, atRoot, onProperties }: RowProps): ReactElement {
  const { t } = useTranslation('s3');
  return (
    <td className="truncate px-2 py-1.5">
      <span className="group flex items-center gap-2">
        <FileIcon entry={entry} />
        <span className="truncate" data-testid="s3-name">
          {entry.name}
        </span>
        {!atRoot && !entry.isDirectory ? (
          <button
            type="button"
            data-testid="s3-properties"
            className="ml-auto shrink-0 rounded p-0.5 text-muted-foreground opacity-0 hover:bg-muted hover:text-foreground focus-visible:opacity-100 group-hover:opacity-100"
            title={t('s3:metadata.title')}
            aria-label={t('s3:metadata.title')}
            onClick={(event) => {
              event.stopPropagation();
              onProperties(entry);
            }}
            onDoubleClick={(event) => event.stopPropagation()}
          >
            <Info className="h-3.5 w-3.5" />
          </button>
        ) : null}
      </span>
    </td>
  );
}

function EntryRow(props: RowProps): ReactElement {
  const { t } = useTranslation('s3');
  const { entry, index, selected, atRoot } = props;
  return (
    <tr
      data-entry={entry.key}
      data-testid="s3-row"
      data-selected={selected.has(entry.key)}
      className={cn('cursor-default border-b hover:bg-muted/50', selected.has(entry.key) && 'bg-primary/10')}
      onClick={(event) => props.onRowClick(event, index)}
      onDoubleClick={() => props.onOpen(entry)}
      onContextMenu={(event) => props.onRowMenu(event, entry, index)}
    >
      <td className="px-3 py-1.5" onClick={(event) => event.stopPropagation()}>
        <Checkbox checked={selected.has(entry.key)} onCheckedChange={() => props.onToggle(entry.key, index)} />
      </td>
      <NameCell {...props} />
      <td className="px-2 py-1.5 text-muted-foreground">{entry.isDirectory ? '-' : formatFileSize(entry.size)}</td>
      {atRoot ? (
        <td className="px-2 py-1.5 text-muted-foreground">
          {entry.objectCount === undefined ? (
            <Loader2 className="h-3 w-3 animate-spin" aria-label={t('s3:loading')} />
          ) : (
            entry.objectCount
          )}
        </td>
      ) : null}
      {props.showAcl ? (
        <td className="px-2 py-1.5">
          <AclCell entry={entry} />
        </td>
      ) : null}
      <td className="px-2 py-1.5 text-muted-foreground">{formatTime(entry.lastModified)}</td>
    </tr>
  );
}

export function S3Table(props: S3TableProps): ReactElement {
  const { shown, loading, atRoot, widths } = props;
  return (
    <table
      className="w-full table-fixed border-collapse text-sm"
      style={{ minWidth: 48 + widths.name + widths.size + (atRoot ? widths.count : 0) + widths.modified }}
    >
      <TableHead {...props} />
      <tbody>
        {loading && shown.length === 0
          ? Array.from({ length: 10 }, (_, index) => (
              <tr key={index} className="animate-pulse border-b">
                <td colSpan={6} className="px-3 py-2">
                  <div className="h-4 rounded bg-muted" />
                </td>
              </tr>
            ))
          : shown.map((entry, index) => <EntryRow key={entry.key} {...props} entry={entry} index={index} />)}
      </tbody>
    </table>
  );
}
