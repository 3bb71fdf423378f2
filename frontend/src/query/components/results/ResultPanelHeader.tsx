// The bar above a data grid: title, row count, refresh, copy format, export and
// column choice. The result panel uses it, and so will the table data browser. An entry appears
// only when the screen that holds the bar gives it what it acts on, so the export entries wait for
// the export writers.
import { Columns3, Download, RefreshCw, Table2 } from 'lucide-react';
import { memo, useCallback, useRef, type ReactElement, type ReactNode } from 'react';

import {
  Badge,
  Button,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
  ChoiceList,
  Tooltip,
  TooltipContent,
  TooltipTrigger,
} from '@components';
import { cn } from '@core';
import type { CopyFormat } from '@data';
import { useTranslation } from '@i18n';

const COPY_FORMATS: readonly CopyFormat[] = ['text', 'insert', 'markdown', 'json', 'csv'];

export interface ResultPanelHeaderProps {
  title: ReactNode;
  icon?: ReactElement;
  rowCount: number;
  /** The statement failed: the badge says so instead of counting rows. */
  failed?: boolean;
  loading?: boolean;
  showRefresh?: boolean;
  onRefresh?: () => void;
  afterRefreshContent?: ReactNode;
  showCopy?: boolean;
  selectedCopyFormat?: CopyFormat;
  onCopyFormatChange?: (format: CopyFormat) => void;
  onQuickExportCSV?: () => void;
  onAdvancedExport?: () => void;
  showColumnSelector?: boolean;
  selectedColumnsCount?: number;
  totalColumnsCount?: number;
  onColumnSelectorClick?: () => void;
  columnSelectorContent?: ReactNode;
  className?: string;
  children?: ReactNode;
}

export function ResultPanelHeader({
  title,
  icon,
  rowCount,
  failed = false,
  loading = false,
  showRefresh = false,
  onRefresh,
  afterRefreshContent,
  showCopy = false,
  selectedCopyFormat = 'text',
  onCopyFormatChange,
  onQuickExportCSV,
  onAdvancedExport,
  showColumnSelector = false,
  selectedColumnsCount = 0,
  totalColumnsCount = 0,
  onColumnSelectorClick,
  columnSelectorContent,
  className,
  children,
}: ResultPanelHeaderProps) {
  const { t } = useTranslation('query');
  // One function across renders, calling the caller's latest.
  const latestCopyChange = useRef(onCopyFormatChange);
  latestCopyChange.current = onCopyFormatChange;
  const changeCopyFormat = useCallback((format: CopyFormat) => latestCopyChange.current?.(format), []);
  return (
    <div
      className={cn('flex items-center gap-2 border-b px-3 py-1.5 text-sm', className)}
      data-testid="result-panel-header"
    >
      {icon ?? <Table2 className="h-4 w-4 text-primary" />}
      <span className="font-medium">{title}</span>
      {failed ? (
        <Badge variant="destructive" data-testid="result-failed-badge">
          {t('result_failed_badge')}
        </Badge>
      ) : (
        <Badge variant="secondary">{t('rows_count', { count: rowCount })}</Badge>
      )}
      {children}
      <div className="ml-auto flex items-center gap-2">
        {showRefresh && onRefresh && <RefreshButton loading={loading} onRefresh={onRefresh} />}
        {afterRefreshContent}
        {showCopy && <CopyFormatSelect value={selectedCopyFormat} onChange={changeCopyFormat} />}
        <ExportMenu rowCount={rowCount} onQuickExportCSV={onQuickExportCSV} onAdvancedExport={onAdvancedExport} />
        {showColumnSelector && (
          <>
            <Button
              size="sm"
              variant="outline"
              className="h-7"
              onClick={onColumnSelectorClick}
              data-testid="result-columns"
            >
              <Columns3 className="mr-1 h-4 w-4" />
              {t('columns_selector', { selected: selectedColumnsCount, total: totalColumnsCount })}
            </Button>
            {columnSelectorContent}
          </>
        )}
      </div>
    </div>
  );
}

function RefreshButton({ loading, onRefresh }: { loading: boolean; onRefresh: () => void }) {
  const { t } = useTranslation('query');
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <Button
          size="sm"
          variant="ghost"
          className="h-7 w-7 p-0"
          onClick={onRefresh}
          disabled={loading}
          aria-label={t('refresh_data')}
          data-testid="result-refresh"
        >
          <RefreshCw className={cn('h-4 w-4', loading && 'animate-spin')} />
        </Button>
      </TooltipTrigger>
      <TooltipContent>{t('refresh_data')}</TooltipContent>
    </Tooltip>
  );
}

// Drawn again only when the chosen format changes, not with every result.
const CopyFormatSelect = memo(function CopyFormatSelect({
  value,
  onChange,
}: {
  value: CopyFormat;
  onChange: (format: CopyFormat) => void;
}) {
  const { t } = useTranslation('query');
  return (
    <ChoiceList
      value={value}
      onChange={onChange}
      choices={COPY_FORMATS.map((format) => ({
        value: format,
        label: t(`copy_format_${format}`),
        separated: format === 'json',
      }))}
      className="h-7 w-36"
      testId="copy-format"
    />
  );
});

/** The export entries, drawn only when the screen gives a writer to call. */
function ExportMenu({
  rowCount,
  onQuickExportCSV,
  onAdvancedExport,
}: {
  rowCount: number;
  onQuickExportCSV?: () => void;
  onAdvancedExport?: () => void;
}) {
  const { t } = useTranslation('query');
  if (!onQuickExportCSV && !onAdvancedExport) return null;
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button size="sm" variant="outline" className="h-7" disabled={rowCount === 0} data-testid="result-export">
          <Download className="mr-1 h-4 w-4" />
          {t('export')}
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        {onQuickExportCSV && <DropdownMenuItem onSelect={onQuickExportCSV}>{t('quick_export_csv')}</DropdownMenuItem>}
        {onQuickExportCSV && onAdvancedExport && <DropdownMenuSeparator />}
        {onAdvancedExport && <DropdownMenuItem onSelect={onAdvancedExport}>{t('advanced_export')}</DropdownMenuItem>}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
