// The writes of a run in one view: whether all went in, and each statement's target and answer.
import { AlertCircle, CheckCircle2, Database } from 'lucide-react';
import type { ReactElement } from 'react';

import { Card, CardContent } from '@components';
import { useTranslation } from '@i18n';

import type { Dialect } from '../../utils/dialects';
import type { StoredResult } from '../../utils/results';
import { insertTarget } from '../../utils/statements';
import { ServerResponse } from './ServerResponse';

export function WriteView({
  results,
  statements,
  indexes,
  dialect,
}: {
  results: StoredResult[];
  statements: string[];
  indexes: number[];
  /** The language the statements were written in, for reading what each INSERT names. */
  dialect: Dialect;
}): ReactElement {
  const { t } = useTranslation('query');
  const failed = indexes.filter((index) => results[index]?.error);
  const total = indexes.reduce((sum, index) => sum + (results[index]?.executionTime ?? 0), 0);
  return (
    <div className="space-y-3 overflow-auto p-3" data-testid="operation-view-write">
      <Card>
        <CardContent className="flex flex-wrap items-center gap-3 p-3 text-sm">
          {failed.length === 0 ? (
            <CheckCircle2 className="h-4 w-4 text-green-600" />
          ) : (
            <AlertCircle className="h-4 w-4 text-destructive" />
          )}
          <span className="font-medium">
            {failed.length === 0
              ? t('resultPanel.writeOperations.allSuccess')
              : t('resultPanel.executionStatus.executionFailed', { failed: failed.length, total: indexes.length })}
          </span>
          <span className="text-muted-foreground">
            {t('resultPanel.writeOperations.statements', { count: indexes.length })}
          </span>
          <span className="text-muted-foreground">
            {t('resultPanel.executionStatus.operationCompleted')}: {total}ms
          </span>
        </CardContent>
      </Card>
      {indexes.map((index) => (
        <Card key={index}>
          <CardContent className="space-y-2 p-3 text-sm">
            <div className="flex items-center gap-2">
              <Database className="h-4 w-4 text-green-600" />
              <span className="text-muted-foreground">{t('resultPanel.executionStatus.targetMeasurement')}:</span>
              <span className="font-mono">{insertTarget(statements[index] ?? '', dialect) ?? '-'}</span>
              <span className="ml-auto text-muted-foreground">{results[index]?.executionTime ?? 0}ms</span>
            </div>
            <ServerResponse statement={statements[index] ?? ''} result={results[index]} />
          </CardContent>
        </Card>
      ))}
      {failed.length === 0 && (
        <Card>
          <CardContent className="space-y-1 p-3 text-sm" data-testid="write-batch-completed">
            <div className="font-medium">{t('resultPanel.writeOperations.batchCompleted')}</div>
            <div className="text-muted-foreground">
              {t('resultPanel.writeOperations.allStatementsExecuted', { count: indexes.length })}
            </div>
            <div className="text-muted-foreground">{t('resultPanel.writeOperations.canVerifyWithSelect')}</div>
          </CardContent>
        </Card>
      )}
    </div>
  );
}
