// The run's overview: counts, times, advice, and every statement with its outcome.
import { Copy } from 'lucide-react';
import type { ReactElement } from 'react';

import { Badge, Button, Card, CardContent, CardHeader, CardTitle } from '@components';
import { copyText } from '@data';
import { useTranslation } from '@i18n';

import { notify } from '../../utils/notify';
import type { StoredResult } from '../../utils/results';
import { FailureBox } from './ServerResponse';

interface ExecutorViewProps {
  results: StoredResult[];
  statements: string[];
  executionTime: number;
}

function SummaryCard({ title, lines }: { title: string; lines: readonly string[] }): ReactElement {
  return (
    <Card>
      <CardHeader className="pb-2">
        <CardTitle className="text-sm">{title}</CardTitle>
      </CardHeader>
      <CardContent className="space-y-1 text-sm">
        {lines.map((line) => (
          <div key={line}>{line}</div>
        ))}
      </CardContent>
    </Card>
  );
}

function ExecutorSummary({ results, statements, executionTime }: ExecutorViewProps): ReactElement {
  const { t } = useTranslation('query');
  const count = statements.length;
  const totalRows = results.reduce((sum, result) => sum + (result.error ? 0 : result.rowCount), 0);
  const efficiency = executionTime < 1000 ? 'excellent' : executionTime < 5000 ? 'good' : 'needsOptimization';
  const suggestions: string[] = [];
  if (executionTime > 5000) suggestions.push(t('resultPanel.executor.slowQuerySuggestion'));
  else if (executionTime > 1000) suggestions.push(t('resultPanel.executor.goodPerformanceSuggestion'));
  else suggestions.push(t('resultPanel.executor.excellentPerformance'));
  if (totalRows > 10000) suggestions.push(t('resultPanel.executor.largeDataSuggestion'));
  if (count > 1) suggestions.push(t('resultPanel.executor.batchExecuted', { count }));
  const overview = [
    results.length > 0 ? t('resultPanel.executor.success') : t('resultPanel.executor.pending'),
    `${t('resultPanel.executor.queryCount')}: ${count}`,
    `${t('resultPanel.executor.totalTime')}: ${executionTime}ms`,
    ...(count > 0 ? [`${t('resultPanel.executor.averageTime')}: ${Math.round(executionTime / count)}ms`] : []),
  ];
  const performance = [
    t(`resultPanel.executor.${efficiency}`),
    `${t('resultPanel.executor.totalRows')}: ${totalRows.toLocaleString()}`,
  ];
  return (
    <div className="grid grid-cols-1 gap-3 md:grid-cols-3">
      <SummaryCard title={t('resultPanel.executor.overview')} lines={overview} />
      <SummaryCard title={t('resultPanel.executor.performance')} lines={performance} />
      <SummaryCard title={t('resultPanel.executor.suggestions')} lines={suggestions} />
    </div>
  );
}

function StatementDetail({
  statement,
  index,
  result,
}: {
  statement: string;
  index: number;
  result: StoredResult | undefined;
}): ReactElement {
  const { t } = useTranslation('query');
  const failed = Boolean(result?.error);
  return (
    <div className="space-y-1 rounded-md border p-2" data-testid="statement-detail">
      <div className="flex items-center gap-2 text-sm">
        <span className="font-medium">#{index + 1}</span>
        {failed ? (
          <Badge variant="destructive">{t('resultPanel.queryDetails.failed')}</Badge>
        ) : (
          <Badge variant="secondary">{t('resultPanel.queryDetails.success')}</Badge>
        )}
        {!failed && (
          <span className="text-muted-foreground">
            {t('resultPanel.queryDetails.returned')} {result?.rowCount ?? 0} {t('resultPanel.queryDetails.rows')}
          </span>
        )}
        <Button
          size="icon-sm"
          variant="ghost"
          className="ml-auto"
          aria-label={t('resultPanel.queryDetails.copyStatement')}
          title={t('resultPanel.queryDetails.copyStatement')}
          onClick={() => {
            void copyText(statement).then(() => notify('success', t('resultPanel.queryDetails.sqlCopied')));
          }}
        >
          <Copy />
        </Button>
      </div>
      <pre className="whitespace-pre-wrap break-words rounded bg-muted p-2 font-mono text-xs">{statement}</pre>
      {failed && <FailureBox text={result?.error ?? ''} />}
    </div>
  );
}

export function ExecutorView(props: ExecutorViewProps): ReactElement {
  const { t } = useTranslation('query');
  const { results, statements } = props;
  return (
    <div className="space-y-3 overflow-auto p-3" data-testid="executor-view">
      <ExecutorSummary {...props} />
      <Card>
        <CardHeader className="pb-2">
          <CardTitle className="text-sm">{t('resultPanel.queryDetails.title', { count: statements.length })}</CardTitle>
        </CardHeader>
        <CardContent className="space-y-2">
          {statements.map((statement, index) => (
            <StatementDetail
              key={`${index}-${statement}`}
              statement={statement}
              index={index}
              result={results[index]}
            />
          ))}
        </CardContent>
      </Card>
    </div>
  );
}
