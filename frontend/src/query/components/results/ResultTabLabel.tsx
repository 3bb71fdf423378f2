// The label of a result tab: its kind, with the row count, the write count or the statement kind.
import type { ReactElement } from 'react';

import { Badge } from '@components';
import { useTranslation } from '@i18n';

import type { StatementCategory, StoredResult } from '../../utils/results';
import type { ResultView } from './resultTabs';

const OPERATION_LABELS: Partial<Record<StatementCategory, string>> = {
  delete: 'resultPanel.tabs.deleteResult',
  ddl: 'resultPanel.tabs.operationResult',
  permission: 'resultPanel.tabs.permissionResult',
};

export function ResultTabLabel({
  view,
  results,
}: {
  view: ResultView;
  results: readonly StoredResult[];
}): ReactElement {
  const { t } = useTranslation('query');
  const result = results[view.indexes[0] ?? 0];
  const failed = view.indexes.some((index) => results[index]?.error);
  switch (view.category) {
    case 'query':
      return (
        <>
          {t('resultPanel.tabs.queryResult')}
          <Badge variant={failed ? 'destructive' : 'secondary'} className="ml-1">
            {failed ? '!' : (result?.table.rowCount ?? 0)}
          </Badge>
        </>
      );
    case 'write':
      return (
        <>
          {t('resultPanel.tabs.writeResult')}
          {view.indexes.length > 1 && <Badge className="ml-1">{view.indexes.length}</Badge>}
        </>
      );
    default:
      return (
        <>
          {t(OPERATION_LABELS[view.category] ?? 'resultPanel.tabs.executionResult')}
          {/* A failure is marked as a query's is; its words are the view's, said once there. */}
          {failed ? (
            <Badge variant="destructive" className="ml-1">
              !
            </Badge>
          ) : (
            view.kind !== 'UNKNOWN' && (
              <Badge variant="outline" className="ml-1">
                {view.kind}
              </Badge>
            )
          )}
        </>
      );
  }
}
