// Run, with Stop beside it while a statement runs.
import { Loader2, Play, Square } from 'lucide-react';
import type { ReactElement } from 'react';

import { Button } from '@components';
import { useTranslation } from '@i18n';

import { useRunning, type RunningState } from '../../../hooks/useQueryExecutor';
import { WithTooltip } from './WithTooltip';

interface RunButtonsProps {
  runTooltip: string;
  /** Whether the tab can run, a run going on aside. */
  canRun: boolean;
  running: RunningState;
  onExecuteQuery(): void;
  onStopQuery?: () => void;
}

export function RunButtons({
  runTooltip,
  canRun,
  running,
  onExecuteQuery,
  onStopQuery,
}: RunButtonsProps): ReactElement {
  const { t } = useTranslation('query');
  const loading = useRunning(running);
  return (
    <>
      <WithTooltip text={runTooltip}>
        <Button size="sm" onClick={onExecuteQuery} disabled={!canRun || loading} data-testid="run-query">
          {loading ? <Loader2 className="animate-spin" /> : <Play />}
          {loading ? t('executing') : t('execute_button')}
        </Button>
      </WithTooltip>
      {loading && onStopQuery && (
        <WithTooltip text={t('stop_query_tooltip')}>
          <Button size="sm" variant="destructive" onClick={onStopQuery} data-testid="stop-query">
            <Square />
            {t('stop_button')}
          </Button>
        </WithTooltip>
      )}
    </>
  );
}
