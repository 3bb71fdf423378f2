// What the last run of a tab produced: an overview of every statement and one view per result.
// A failed statement is shown as a failure in every view, with the server's text. Each view has a
// file of its own; this one lays out the tabs.
import { BarChart3 } from 'lucide-react';
import { memo, type ReactElement } from 'react';

import { Badge, Tabs, TabsContent, TabsList, TabsTrigger } from '@components';
import { useTranslation } from '@i18n';

import { DEFAULT_CHART_SETTINGS } from '../../utils/chartOptions';
import { dialectOfConnection, type DialectConnection } from '../../utils/dialects';
import type { StatementKind, StoredResult } from '../../utils/results';
import { DataView } from './DataView';
import { ExecutorView } from './ExecutorView';
import { OperationView } from './OperationView';
import { ResultChartView } from './ResultChartView';
import { ResultInsightsView } from './ResultInsightsView';
import { ResultTabLabel } from './ResultTabLabel';
import { dataSourceKind } from './resultCells';
import type { ResultView } from './resultTabs';
import { StatisticsView } from './StatisticsView';
import { useResultPanel, useShownResults, type ResultPanelState } from './useResultPanel';
import { WriteView } from './WriteView';

export interface ResultPanelProps {
  queryResult?: StoredResult | undefined;
  queryResults?: StoredResult[] | undefined;
  executedQueries?: string[] | undefined;
  executionTime?: number | undefined;
  collapsed?: boolean;
  onClearResult?: () => void;
  /** The connection the results came from; decides the INSERT copy form and the statements' language. */
  connection?: (DialectConnection & { id?: string; dbType?: string; version?: string }) | undefined;
  database?: string | undefined;
}

const NO_STATEMENTS: string[] = [];

interface PanelParts {
  results: StoredResult[];
  statements: string[];
  state: ResultPanelState;
  props: ResultPanelProps;
}

// The executor's tab has no test id of its own.
const ExecutorTrigger = memo(function ExecutorTrigger({ label }: { label: string }): ReactElement {
  return <TabsTrigger value="executor">{label}</TabsTrigger>;
});

// A tab whose label and count are the same as before is not drawn again with a new result.
const CountedTrigger = memo(function CountedTrigger({
  value,
  label,
  count,
}: {
  value: string;
  label: string;
  count?: number | undefined;
}): ReactElement {
  return (
    <TabsTrigger value={value} data-testid={`result-tab-${value}`}>
      {label}
      {count !== undefined && (
        <Badge variant="secondary" className="ml-1">
          {count}
        </Badge>
      )}
    </TabsTrigger>
  );
});

function ResultTabsList({ results, state }: Pick<PanelParts, 'results' | 'state'>): ReactElement {
  const { t } = useTranslation('query');
  const { views, selectCount, chartable, insightTotal } = state;
  return (
    <TabsList className="h-9 shrink-0 justify-start overflow-x-auto rounded-none border-b bg-muted/40 px-2">
      <ExecutorTrigger label={t('resultPanel.tabs.executor')} />
      {views.map((view) => (
        <TabsTrigger key={view.id} value={view.id} data-testid={`result-tab-${view.id}`}>
          <ResultTabLabel view={view} results={results} />
        </TabsTrigger>
      ))}
      {selectCount > 0 && (
        <CountedTrigger value="statistics" label={t('resultPanel.tabs.fieldStatistics')} count={selectCount} />
      )}
      {chartable.map((index) => (
        <CountedTrigger
          key={index}
          value={`visualization-${index}`}
          label={`${t('resultPanel.tabs.visualization')}${results.length > 1 ? ` ${index + 1}` : ''}`}
        />
      ))}
      {selectCount > 0 && (
        <CountedTrigger
          value="insights"
          label={t('resultPanel.tabs.insights')}
          count={insightTotal > 0 ? insightTotal : undefined}
        />
      )}
    </TabsList>
  );
}

function StatementView({ view, parts }: { view: ResultView; parts: PanelParts }): ReactElement {
  const { results, statements, state, props } = parts;
  const { onClearResult, database, connection, executionTime = 0 } = props;
  const index = view.indexes[0] ?? 0;
  const clear = onClearResult ? { onClearResult } : {};
  if (view.category === 'query')
    return (
      <DataView
        result={results[index] as StoredResult}
        statement={statements[index] ?? ''}
        index={index}
        several={results.length > 1}
        copyFormat={state.copyFormats[index] ?? 'text'}
        onCopyFormatChange={(format) => state.changeCopyFormat(index, format)}
        page={state.page}
        pageSize={state.pageSize}
        onPageChange={state.changePage}
        dataSourceType={dataSourceKind(connection)}
        dialect={dialectOfConnection(connection)}
        {...(connection?.id ? { connectionId: connection.id } : {})}
        exportAsked={state.exportAsked === view.id}
        onExportAsked={state.clearExportAsked}
        {...clear}
        {...(database ? { database } : {})}
      />
    );
  if (view.category === 'write')
    return (
      <WriteView
        results={results}
        statements={statements}
        indexes={view.indexes}
        dialect={dialectOfConnection(connection)}
      />
    );
  return (
    <OperationView
      result={results[index]}
      statement={statements[index] ?? ''}
      index={index}
      category={view.category}
      kind={view.kind as StatementKind}
      totalTime={executionTime}
      dialect={dialectOfConnection(connection)}
      {...clear}
    />
  );
}

function DataTabs({ parts }: { parts: PanelParts }): ReactElement {
  const { results, statements, state } = parts;
  const { connection, database } = parts.props;
  return (
    <>
      {state.selectCount > 0 && (
        <TabsContent value="statistics" className="mt-0 min-h-0 flex-1 overflow-auto">
          <StatisticsView results={results} statements={statements} />
        </TabsContent>
      )}
      {state.chartable.map((index) => (
        <TabsContent key={index} value={`visualization-${index}`} className="mt-0 min-h-0 flex-1 overflow-hidden">
          {state.active === `visualization-${index}` && (
            <ResultChartView
              result={results[index] as StoredResult}
              statement={statements[index] ?? ''}
              index={index}
              several={results.length > 1}
              settings={state.chartSettings}
              onSettingsChange={state.changeChartSettings}
              firstResultRows={results[0]?.table.rowCount ?? 0}
              connection={connection}
              database={database}
            />
          )}
        </TabsContent>
      ))}
      {state.selectCount > 0 && (
        <TabsContent value="insights" className="mt-0 min-h-0 flex-1 overflow-auto">
          <ResultInsightsView state={state.insights} />
        </TabsContent>
      )}
    </>
  );
}

/** A result's chart in the default settings: the warm-up at idle draws one through the same view. */
export function DefaultResultChart({ result, statement }: { result: StoredResult; statement: string }): ReactElement {
  return (
    <ResultChartView
      result={result}
      statement={statement}
      index={0}
      several={false}
      settings={DEFAULT_CHART_SETTINGS}
      onSettingsChange={() => undefined}
      firstResultRows={result.table.rowCount}
    />
  );
}

export function ResultPanel(props: ResultPanelProps): ReactElement {
  const { executedQueries = NO_STATEMENTS, executionTime = 0, collapsed = false } = props;
  const results = useShownResults(props.queryResults, props.queryResult);
  const state = useResultPanel(results, executedQueries, executionTime);
  if (collapsed)
    return (
      <div className="p-2 text-muted-foreground">
        <BarChart3 className="h-4 w-4" />
      </div>
    );
  const parts: PanelParts = { results, statements: executedQueries, state, props };
  return (
    <Tabs
      value={state.active}
      onValueChange={state.changeView}
      className="flex h-full min-h-0 flex-col"
      data-testid="result-panel"
    >
      <ResultTabsList results={results} state={state} />
      <TabsContent value="executor" className="mt-0 min-h-0 flex-1 overflow-auto">
        <ExecutorView results={results} statements={executedQueries} executionTime={executionTime} />
      </TabsContent>
      {state.views.map((view) => (
        <TabsContent key={view.id} value={view.id} className="mt-0 min-h-0 flex-1 overflow-hidden">
          <StatementView view={view} parts={parts} />
        </TabsContent>
      ))}
      <DataTabs parts={parts} />
    </Tabs>
  );
}
