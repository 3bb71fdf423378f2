// The bars around the grid: its title, search and export buttons above, the paging bar below.
import { ChevronLeft, ChevronRight, ChevronsLeft, ChevronsRight } from 'lucide-react';
import { memo, useCallback, useRef, type ReactElement } from 'react';

import { Button, ChoiceList, Input } from '@components';
import { useTranslation } from '@i18n';

import type { PagingInfo } from '../../utils/gridModel';

export interface GridToolbarProps {
  title?: string | undefined;
  searchable: boolean;
  search: string;
  onSearch: (search: string) => void;
  exportable: boolean;
  onExport?: ((format: 'csv' | 'json') => void) | undefined;
}

export function GridToolbar({ title, searchable, search, onSearch, exportable, onExport }: GridToolbarProps) {
  const { t } = useTranslation('query');
  return (
    <div className="flex items-center gap-2 border-b px-2 py-1">
      <span className="text-sm font-medium">{title ?? t('grid.title')}</span>
      {searchable && (
        <Input
          className="h-7 w-48"
          placeholder={t('grid.search')}
          value={search}
          onChange={(event) => onSearch(event.target.value)}
        />
      )}
      {exportable && onExport && (
        <>
          <Button size="sm" variant="outline" onClick={() => onExport('csv')}>
            {t('grid.export_csv')}
          </Button>
          <Button size="sm" variant="outline" onClick={() => onExport('json')}>
            {t('grid.export_json')}
          </Button>
        </>
      )}
    </div>
  );
}

export interface PagingBarProps {
  paging: PagingInfo;
  sizeOptions: string[];
  showSizeChanger: boolean;
  loading: boolean;
  onPageChange?: ((page: number, pageSize: number) => void) | undefined;
}

// Drawn again only when the page size or its choices change, not with every result.
const PageSizeChooser = memo(
  function PageSizeChooser({
    pageSize,
    sizeOptions,
    onSizeChange,
  }: {
    pageSize: number;
    sizeOptions: string[];
    onSizeChange: (size: number) => void;
  }) {
    const { t } = useTranslation('query');
    return (
      <>
        <span>|</span>
        <span>{t('per_page')}</span>
        <ChoiceList
          value={pageSize === -1 ? 'all' : String(pageSize)}
          onChange={(value) => onSizeChange(value === 'all' ? -1 : Number(value))}
          choices={sizeOptions.map((option) => ({
            value: option,
            label: option === 'all' ? t('all_records') : option,
          }))}
          className="h-7 w-24"
          testId="page-size"
        />
        <span>{t('records')}</span>
      </>
    );
  },
  (before, after) =>
    before.pageSize === after.pageSize &&
    before.onSizeChange === after.onSizeChange &&
    before.sizeOptions.join('\n') === after.sizeOptions.join('\n'),
);

export function PagingBar(props: PagingBarProps): ReactElement {
  const { paging, showSizeChanger, loading, onPageChange } = props;
  const { t } = useTranslation('query');
  const goTo = (page: number): void => onPageChange?.(page, paging.pageSize);
  // One function across renders, calling the caller's latest.
  const latestPageChange = useRef(onPageChange);
  latestPageChange.current = onPageChange;
  const changeSize = useCallback((size: number) => latestPageChange.current?.(1, size), []);
  /** A step button of the paging bar: to `page`, while `allowed` and nothing loads. */
  const pageStep = (label: string, page: number, allowed: boolean, icon: ReactElement) => (
    <Button size="icon-sm" variant="ghost" disabled={loading || !allowed} onClick={() => goTo(page)} aria-label={label}>
      {icon}
    </Button>
  );
  return (
    <div
      className="flex h-10 shrink-0 items-center justify-between border-t px-3 text-xs text-muted-foreground"
      data-testid="paging-bar"
    >
      <div className="flex items-center gap-2">
        <span data-testid="paging-text">
          {t('showing_records', { count: paging.total, start: paging.start, end: paging.end, total: paging.total })}
        </span>
        {showSizeChanger && (
          <PageSizeChooser pageSize={paging.pageSize} sizeOptions={props.sizeOptions} onSizeChange={changeSize} />
        )}
      </div>
      <div className="flex items-center gap-1">
        {pageStep(t('grid.first_page'), 1, paging.canGoBack, <ChevronsLeft />)}
        {pageStep(t('grid.previous_page'), paging.current - 1, paging.canGoBack, <ChevronLeft />)}
        <span data-testid="page-info">{t('page_info', { current: paging.current, total: paging.totalPages })}</span>
        {pageStep(t('grid.next_page'), paging.current + 1, paging.canGoForward, <ChevronRight />)}
        {pageStep(t('grid.last_page'), paging.totalPages, paging.canGoForward, <ChevronsRight />)}
      </div>
    </div>
  );
}
