// The browser's top bar: the table's name and row count, refresh, filters, the copy form, export,
// the column chooser and the copy of the selected rows.
import { Copy, Download, Filter, Loader2, Play, RefreshCw } from 'lucide-react';
import type { ReactElement } from 'react';

import {
  Badge,
  Button,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuTrigger,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
} from '@components';
import { useTranslation } from '@i18n';

import { ROW_NUMBER } from '../../utils/dataBrowser';
import { ColumnChooser } from '../ColumnChooser';
import type { BrowserState } from './useBrowserState';
import type { Filters } from './useFilters';
import type { RowExports } from './useRowExports';

const COPY_FORMATS = ['text', 'insert', 'markdown', 'json', 'csv'];

export interface BrowserToolbarProps {
  tableName: string;
  state: BrowserState;
  filters: Filters;
  exports: RowExports;
  onRefresh: () => void;
}

function RowCount({ shown, total }: { shown: number; total: number }): ReactElement {
  const { t } = useTranslation('dataBrowser');
  return (
    <Badge variant="secondary" data-testid="data-browser-count">
      {/* What is held here beside what the table has, as the paging bar counts them. */}
      {shown < total
        ? t('rowCountOf', { rows: shown.toLocaleString(), total: total.toLocaleString() })
        : t('rowCount', { count: shown, rows: shown.toLocaleString() })}
    </Badge>
  );
}

function AddFilterMenu({ state, filters }: Pick<BrowserToolbarProps, 'state' | 'filters'>): ReactElement {
  const { t } = useTranslation('dataBrowser');
  const filterable = state.columns.filter(
    (column) => column !== ROW_NUMBER && !state.filters.some((filter) => filter.column === column),
  );
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button size="sm" variant="outline" disabled={filterable.length === 0} data-testid="data-browser-add-filter">
          <Filter className="h-3.5 w-3.5" />
          {t('addFilter')}
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent className="max-h-72 overflow-auto">
        {filterable.map((column) => (
          <DropdownMenuItem key={column} onSelect={() => filters.addFilter(column)} data-column={column}>
            {column}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

function CopyFormatChoice({ value, onChange }: { value: string; onChange: (format: string) => void }): ReactElement {
  const { t } = useTranslation('dataBrowser');
  return (
    <Select value={value} onValueChange={onChange}>
      <SelectTrigger className="h-8 w-28 text-xs" aria-label={t('copyFormat')}>
        <SelectValue />
      </SelectTrigger>
      <SelectContent>
        {COPY_FORMATS.map((format) => (
          <SelectItem key={format} value={format}>
            {t(`copyFormats.${format}`)}
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  );
}

function ExportMenu({ exports }: { exports: RowExports }): ReactElement {
  const { t } = useTranslation('dataBrowser');
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button size="sm" variant="outline" data-testid="data-browser-export">
          <Download className="h-3.5 w-3.5" />
          {t('export')}
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent>
        <DropdownMenuItem onSelect={() => void exports.exportRows('csv')}>{t('exportCsv')}</DropdownMenuItem>
        <DropdownMenuItem onSelect={() => void exports.exportRows('json')}>{t('exportJson')}</DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

function CopySelectedMenu({ count, exports }: { count: number; exports: RowExports }): ReactElement {
  const { t } = useTranslation('dataBrowser');
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button size="sm" variant="outline" data-testid="data-browser-copy-selected">
          <Copy className="h-3.5 w-3.5" />
          {t('copySelected', { count })}
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent>
        <DropdownMenuLabel className="text-xs">{t('copySelected', { count })}</DropdownMenuLabel>
        <DropdownMenuItem onSelect={() => void exports.copySelected('text')}>{t('copyAsText')}</DropdownMenuItem>
        <DropdownMenuItem onSelect={() => void exports.copySelected('json')}>{t('copyAsJSON')}</DropdownMenuItem>
        <DropdownMenuItem onSelect={() => void exports.copySelected('csv')}>{t('copyAsCSV')}</DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export function BrowserToolbar({ tableName, state, filters, exports, onRefresh }: BrowserToolbarProps): ReactElement {
  const { t } = useTranslation('dataBrowser');
  const { loading, selected } = state;
  return (
    <div className="flex shrink-0 flex-wrap items-center gap-2 border-b px-3 py-2">
      <span className="text-sm font-semibold" data-testid="data-browser-title">
        {tableName}
      </span>
      <RowCount shown={state.rows.length} total={state.total} />
      <div className="ml-auto flex flex-wrap items-center gap-1">
        <Button size="sm" variant="outline" onClick={onRefresh} disabled={loading} data-testid="data-browser-refresh">
          {loading ? <Loader2 className="h-3.5 w-3.5 animate-spin" /> : <RefreshCw className="h-3.5 w-3.5" />}
          {t('refresh')}
        </Button>
        <AddFilterMenu state={state} filters={filters} />
        {state.filters.length > 0 && (
          <Button size="sm" onClick={() => void filters.applyFilters(state.filters)} data-testid="data-browser-apply">
            <Play className="h-3.5 w-3.5" />
            {t('apply')}
          </Button>
        )}
        <CopyFormatChoice value={state.copyFormat} onChange={state.setCopyFormat} />
        <ExportMenu exports={exports} />
        <ColumnChooser
          columnOrder={state.columnOrder}
          setColumnOrder={state.setColumnOrder}
          visible={state.visible}
          setVisible={state.setVisible}
        />
        {selected.length > 0 && <CopySelectedMenu count={selected.length} exports={exports} />}
      </div>
    </div>
  );
}
