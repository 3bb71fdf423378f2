// A statement that returns no rows (DDL, DELETE, permissions and the rest): what it did, and the server's answer.
import { CheckCircle2, Database } from 'lucide-react';
import { Fragment, type ReactElement } from 'react';

import { Badge, Button, Card, CardContent, CardHeader, CardTitle } from '@components';
import { useTranslation } from '@i18n';

import {
  operationDetails,
  type OperationDetails,
  type StatementCategory,
  type StatementKind,
  type StoredResult,
} from '../../utils/results';
import type { Dialect } from '../../utils/dialects';
import { ServerResponse } from './ServerResponse';
import { CATEGORY_COLOURS, NOTICE_TONES, categoryDisplay } from './statementCategories';

export interface OperationViewProps {
  result: StoredResult | undefined;
  statement: string;
  index: number;
  category: StatementCategory;
  kind: StatementKind;
  totalTime: number;
  /** The language the statement was written in. */
  dialect?: Dialect;
  onClearResult?: () => void;
}

function useLabel(): (key: string) => string {
  const { t } = useTranslation('query');
  return (key) => t(key.includes(':') ? key : `resultPanel.executionStatus.${key}`);
}

function OperationDetailsCard({ details }: { details: OperationDetails }): ReactElement {
  const { t } = useTranslation('query');
  const label = useLabel();
  return (
    <Card>
      <CardHeader className="pb-2">
        <CardTitle className="text-sm">
          {details.card === 'details'
            ? t('resultPanel.executionStatus.operationDetails')
            : t('resultPanel.executionStatus.executionStatistics')}
        </CardTitle>
      </CardHeader>
      <CardContent>
        <dl className="grid grid-cols-[max-content_1fr] gap-x-4 gap-y-1 text-sm" data-testid="operation-details">
          {details.lines.map((line) => (
            <Fragment key={line.label}>
              <dt className="text-muted-foreground">{label(line.label)}</dt>
              <dd className={line.translated ? '' : 'break-all font-mono'}>
                {line.translated ? label(line.value) : line.value}
              </dd>
            </Fragment>
          ))}
        </dl>
      </CardContent>
    </Card>
  );
}

function OperationSucceeded({ props }: { props: OperationViewProps }): ReactElement {
  const { t } = useTranslation('query');
  const label = useLabel();
  const { result, statement, kind, category, totalTime } = props;
  const display = categoryDisplay(category);
  const details = operationDetails(
    statement,
    kind,
    { executionTime: result?.executionTime ?? 0, rowCount: result?.rowCount ?? 0 },
    display.rowCount,
    props.dialect,
  );
  return (
    <>
      <Card>
        <CardContent className="flex flex-wrap items-center gap-2 p-3 text-sm">
          <CheckCircle2 className="h-4 w-4 text-green-600" />
          <span>{t(display.description)}</span>
          <span className="font-medium">{t('resultPanel.executionStatus.executionSuccess')}</span>
          <span className="text-muted-foreground">
            {t('resultPanel.executionStatus.operationCompleted')}: {totalTime}ms
          </span>
        </CardContent>
      </Card>
      <OperationDetailsCard details={details} />
      {details.notice && (
        <div
          className={`space-y-1 rounded-md border p-3 text-sm ${NOTICE_TONES[details.notice.tone]}`}
          data-testid="operation-notice"
        >
          {details.notice.keys.map((key) => (
            <div key={key}>{label(key)}</div>
          ))}
        </div>
      )}
    </>
  );
}

export function OperationView(props: OperationViewProps): ReactElement {
  const { t } = useTranslation('query');
  const { result, statement, index, category, kind, onClearResult } = props;
  return (
    <div className="space-y-3 overflow-auto p-3" data-testid={`operation-view-${category}`}>
      <div className="flex items-center gap-2">
        <Database className={`h-4 w-4 ${CATEGORY_COLOURS[category]}`} />
        <span className="text-sm font-medium">{t(categoryDisplay(category).title)}</span>
        {kind !== 'UNKNOWN' && <Badge variant={result?.error ? 'destructive' : 'outline'}>{kind}</Badge>}
        {index === 0 && onClearResult && (
          <Button size="sm" variant="outline" className="ml-auto" onClick={onClearResult}>
            {t('resultPanel.dataTab.clear')}
          </Button>
        )}
      </div>
      {!result?.error && <OperationSucceeded props={props} />}
      <ServerResponse statement={statement} result={result} />
    </div>
  );
}
