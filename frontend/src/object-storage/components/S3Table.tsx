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

export function S3Table({
  shown,
  selected,
  allSelected,
  loading,
  atRoot,
  showAcl,
  widths,
  onWidths,
  resizing,
  sortBy,
  onSort,
  onSelectAll,
  onRowClick,
  onOpen,
  onRowMenu,
  onToggle,
  onProperties,
}: S3TableProps): ReactElement {
  const { t } = useTranslation('s3');
  // Dragging a column's edge widens it and narrows its right neighbour by as much.
  const resizeHandle = (column: Exclude<keyof ColumnWidths, 'modified'>) => {
    const neighbour: keyof ColumnWidths =
      column === 'name'
        ? 'size'
        : column === 'size'
          ? atRoot
            ? 'count'
            : 'modified'
          : column === 'count'
            ? showAcl
              ? 'permissions'
              : 'modified'
            : 'modified';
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
  };

  const sortHeader = (field: SortField, label: string) => (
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

  const aclCell = (entry: S3Object) => {
    if (entry.acl === undefined) return <Loader2 className="h-3 w-3 animate-spin" />;
    if (entry.acl === null)
      return (
        <span className="text-xs text-muted-foreground" title={entry.aclFailure?.text} data-testid="s3-acl-unknown">
          {entry.aclFailure?.unsupported
            ? t('s3:store_error.cell_unsupported')
            : t('s3:permissions.no_permission_info')}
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
  };

  return (
    <table
      className="w-full table-fixed border-collapse text-sm"
      style={{ minWidth: 48 + widths.name + widths.size + (atRoot ? widths.count : 0) + widths.modified }}
    >
      <thead className="sticky top-0 z-10 bg-background text-left text-xs text-muted-foreground">
        <tr className="border-b">
          <th className="w-12 px-3 py-2">
            <Checkbox
              data-testid="s3-select-all"
              checked={allSelected}
              onCheckedChange={(value) => onSelectAll(value === true)}
            />
          </th>
          <th className="relative px-2 py-2" style={{ width: widths.name }}>
            {sortHeader('name', t('s3:name'))}
            {resizeHandle('name')}
          </th>
          <th className="relative px-2 py-2" style={{ width: widths.size }}>
            {sortHeader('size', t('s3:size'))}
            {resizeHandle('size')}
          </th>
          {atRoot ? (
            <th className="relative px-2 py-2" style={{ width: widths.count }}>
              {t('s3:object_count')}
              {resizeHandle('count')}
            </th>
          ) : null}
          {showAcl ? (
            <th className="relative px-2 py-2" style={{ width: widths.permissions }}>
              {t('s3:permissions.title')}
              {resizeHandle('permissions')}
            </th>
          ) : null}
          <th className="px-2 py-2" style={{ width: widths.modified }}>
            {sortHeader('lastModified', t('s3:modified'))}
          </th>
        </tr>
      </thead>
      <tbody>
        {loading && shown.length === 0
          ? Array.from({ length: 10 }, (_, index) => (
              <tr key={index} className="animate-pulse border-b">
                <td colSpan={6} className="px-3 py-2">
                  <div className="h-4 rounded bg-muted" />
                </td>
              </tr>
            ))
          : shown.map((entry, index) => (
              <tr
                key={entry.key}
                data-entry={entry.key}
                data-testid="s3-row"
                data-selected={selected.has(entry.key)}
                className={cn('cursor-default border-b hover:bg-muted/50', selected.has(entry.key) && 'bg-primary/10')}
                onClick={(event) => onRowClick(event, index)}
                onDoubleClick={() => onOpen(entry)}
                onContextMenu={(event) => onRowMenu(event, entry, index)}
              >
                <td className="px-3 py-1.5" onClick={(event) => event.stopPropagation()}>
                  <Checkbox checked={selected.has(entry.key)} onCheckedChange={() => onToggle(entry.key, index)} />
                </td>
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
                <td className="px-2 py-1.5 text-muted-foreground">
                  {entry.isDirectory ? '-' : formatFileSize(entry.size)}
                </td>
                {atRoot ? (
                  <td className="px-2 py-1.5 text-muted-foreground">
                    {entry.objectCount === undefined ? (
                      <Loader2 className="h-3 w-3 animate-spin" aria-label={t('s3:loading')} />
                    ) : (
                      entry.objectCount
                    )}
                  </td>
                ) : null}
                {showAcl ? <td className="px-2 py-1.5">{aclCell(entry)}</td> : null}
                <td className="px-2 py-1.5 text-muted-foreground">{formatTime(entry.lastModified)}</td>
              </tr>
            ))}
      </tbody>
    </table>
  );
}
