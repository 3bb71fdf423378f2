import { Plus, RefreshCw, Search, X } from 'lucide-react';
import type { ReactElement } from 'react';

import { Button, FilterMenu, Input } from '@components';
import { cn } from '@core';
import { useTranslation } from '@i18n';

import { SAVED_CHART_TYPES, type SavedChartType } from '../../utils/chartList';

export type TypeFilter = 'all' | SavedChartType;

interface ChartListToolbarProps {
  search: string;
  onSearch: (search: string) => void;
  typeFilter: TypeFilter;
  onTypeFilter: (type: TypeFilter) => void;
  onReload: () => void;
  onCreate: () => void;
}

export function ChartListToolbar(props: ChartListToolbarProps): ReactElement {
  const { search, onSearch, typeFilter, onTypeFilter, onReload, onCreate } = props;
  const { t } = useTranslation('visualization');
  const { t: tm } = useTranslation('menu');
  const filterLabels: Record<TypeFilter, string> = {
    all: tm('context_menu.all_types'),
    line: tm('context_menu.line_chart'),
    bar: tm('context_menu.bar_chart'),
    pie: tm('context_menu.pie_chart'),
    area: tm('context_menu.area_chart'),
  };
  return (
    <div className="flex shrink-0 flex-wrap items-center gap-1 border-b p-2">
      <div className="relative w-full">
        <Search className="absolute left-2 top-2 h-4 w-4 text-muted-foreground" />
        <Input
          className="h-8 pl-7 pr-7"
          value={search}
          placeholder={t('chartList.search')}
          data-testid="chart-list-search"
          onChange={(event) => onSearch(event.target.value)}
        />
        {search && (
          <button
            type="button"
            className="absolute right-2 top-2 text-muted-foreground hover:text-foreground"
            aria-label={t('chartList.clearSearch')}
            onClick={() => onSearch('')}
          >
            <X className="h-4 w-4" />
          </button>
        )}
      </div>
      <FilterMenu
        title={tm('context_menu.type_filter')}
        active={typeFilter !== 'all'}
        activeVariant="secondary"
        className={cn('h-8 w-8', typeFilter !== 'all' && 'text-primary')}
        testId="chart-list-type-filter"
        choices={(['all', ...SAVED_CHART_TYPES] as const).map((type) => ({ value: type, label: filterLabels[type] }))}
        onChoose={onTypeFilter}
      />
      <Button size="icon" variant="ghost" className="h-8 w-8" title={t('chartList.refresh')} onClick={onReload}>
        <RefreshCw className="h-4 w-4" />
      </Button>
      <Button size="sm" className="ml-auto h-8" data-testid="chart-list-create" onClick={onCreate}>
        <Plus className="mr-1 h-4 w-4" />
        {t('chartList.create')}
      </Button>
    </div>
  );
}
