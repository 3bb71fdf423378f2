import { Database, RefreshCw } from 'lucide-react';

import { Button, CloseButton, FilterMenu, SearchInput } from '@components';
import { cn } from '@core';
import { useTranslation } from '@i18n';

interface HeaderProps {
  databases: string[];
  database: string;
  onDatabase: (database: string) => void;
  loading: boolean;
  onRefresh: () => void;
  onClose?(): void;
}

/** The panel's title row: the database filter, refresh and close. */
export function HistoryPanelHeader({ databases, database, onDatabase, loading, onRefresh, onClose }: HeaderProps) {
  const { t } = useTranslation('query');
  const { t: tm } = useTranslation('menu');
  return (
    <div className="flex shrink-0 items-center gap-1 border-b px-3 py-2">
      <span className="min-w-0 truncate font-medium">{tm('right_panel.history')}</span>
      <div className="ml-auto flex shrink-0 items-center gap-1">
        {databases.length > 0 && (
          <FilterMenu
            title={t('database_filter')}
            active={database !== ''}
            className="h-7 w-7"
            testId="history-database-filter"
            choices={[
              { value: '', label: t('all_databases') },
              ...databases.map((name) => ({
                value: name,
                label: name,
                icon: <Database className="mr-2 h-3.5 w-3.5" />,
              })),
            ]}
            onChoose={onDatabase}
          />
        )}
        <Button
          size="icon"
          variant="ghost"
          className="h-7 w-7"
          title={t('refresh')}
          onClick={onRefresh}
          data-testid="history-refresh"
        >
          <RefreshCw className={cn('h-4 w-4', loading && 'animate-spin')} />
        </Button>
        {onClose && <CloseButton title={t('close_panel')} onClose={onClose} testId="history-close" />}
      </div>
    </div>
  );
}

export function HistorySearch({ search, onSearch }: { search: string; onSearch: (search: string) => void }) {
  const { t } = useTranslation('query');
  return (
    <div className="shrink-0 px-3 pt-2">
      <SearchInput
        iconSize="sm"
        value={search}
        placeholder={t('search_query_placeholder')}
        onChange={(event) => onSearch(event.target.value)}
        onClear={() => onSearch('')}
        clearLabel={t('clear_search')}
        data-testid="history-search"
      />
    </div>
  );
}
