// The parts of a tab's own window: its header with the run and give-back buttons, its results
// and its status line.
import { ArrowLeftToLine, Loader2, Play } from 'lucide-react';

import { Button, ChoiceList, plainChoices } from '@components';
import { useTranslation } from '@i18n';
import { ResultPanel, shownTabTitle } from '@query';

import type { DetachedRun } from './useDetachedActions';
import type { DetachedTab } from './useDetachedTab';

/** A data-browser tab that came without its connection, database or table. */
export function DetachedConfigError({ tab }: { tab: DetachedTab }) {
  const { t } = useTranslation('tabs');
  return (
    <div className="flex h-screen flex-col items-center justify-center gap-2 p-6">
      <h2 className="text-lg font-semibold">{t('tabs:detached.browser_config_error')}</h2>
      <p className="text-sm text-muted-foreground">{t('tabs:detached.browser_config_missing')}</p>
      <pre className="rounded bg-muted p-3 text-xs">
        {JSON.stringify({ connectionId: tab.connectionId, database: tab.database, tableName: tab.tableName }, null, 2)}
      </pre>
    </div>
  );
}

interface DetachedHeaderProps {
  tab: DetachedTab;
  modified: boolean;
  databases: string[];
  database: string;
  onDatabaseChange: (database: string) => void;
  canRun: boolean;
  running: boolean;
  onRun: () => void;
  reattaching: boolean;
  onReattach: () => void;
}

export function DetachedHeader({ tab, modified, databases, database, ...actions }: DetachedHeaderProps) {
  const { t } = useTranslation('tabs');
  return (
    <header className="flex h-11 shrink-0 items-center gap-2 border-b px-3">
      <span className="truncate text-sm font-medium">{shownTabTitle(tab.title)}</span>
      {modified && <span className="text-orange-500">●</span>}
      <span className="text-xs text-muted-foreground">({tab.type})</span>
      <div className="ml-auto flex items-center gap-2">
        {databases.length > 0 && (
          <ChoiceList
            value={database || undefined}
            onChange={actions.onDatabaseChange}
            choices={plainChoices(databases)}
            placeholder={t('tabs:detached.database')}
            className="h-7 w-44 text-xs"
          />
        )}
        {tab.type === 'query' && (
          <Button
            size="sm"
            onClick={actions.onRun}
            disabled={actions.running || !actions.canRun}
            data-testid="detached-run"
          >
            {actions.running ? <Loader2 className="mr-2 h-4 w-4 animate-spin" /> : <Play className="mr-2 h-4 w-4" />}
            {t('tabs:detached.run')}
          </Button>
        )}
        <Button
          size="sm"
          variant="outline"
          onClick={actions.onReattach}
          disabled={actions.reattaching}
          data-testid="detached-reattach"
        >
          {actions.reattaching ? (
            <Loader2 className="mr-2 h-4 w-4 animate-spin" />
          ) : (
            <ArrowLeftToLine className="mr-2 h-4 w-4" />
          )}
          {t('tabs:detached.reattach')}
        </Button>
      </div>
    </header>
  );
}

interface DetachedResultsProps {
  shown: DetachedRun;
  connection: { id: string; dbType?: string; version?: string } | undefined;
  database: string;
  onClear: () => void;
}

export function DetachedResults({ shown, connection, database, onClear }: DetachedResultsProps) {
  return (
    <div data-testid="detached-results" className="min-h-0 flex-1 overflow-hidden rounded-md border">
      <ResultPanel
        queryResults={shown.results}
        executedQueries={shown.statements}
        executionTime={shown.time}
        onClearResult={onClear}
        connection={
          connection
            ? { id: connection.id, dbType: connection.dbType ?? 'influxdb', version: connection.version ?? '1.x' }
            : undefined
        }
        database={database || undefined}
      />
    </div>
  );
}

export function DetachedFooter({ tab, modified, database }: { tab: DetachedTab; modified: boolean; database: string }) {
  const { t } = useTranslation('tabs');
  return (
    <footer className="flex h-7 shrink-0 items-center gap-3 border-t px-3 text-xs text-muted-foreground">
      <span>{t('tabs:detached.type', { type: tab.type })}</span>
      {tab.type === 'data-browser' && <span>{t('tabs:detached.table', { table: tab.tableName })}</span>}
      {modified && <span>{t('tabs:detached.modified')}</span>}
      {database && <span>{t('tabs:detached.database_line', { database })}</span>}
      <span className="ml-auto">{t('tabs:detached.save_key')}</span>
      <span>{t('tabs:detached.close_key')}</span>
    </footer>
  );
}
