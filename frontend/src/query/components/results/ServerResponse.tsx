// A statement's failure box and the server's answer, as the operation and write views show them.
import { AlertCircle } from 'lucide-react';
import type { ReactElement } from 'react';

import { useTranslation } from '@i18n';

import type { StoredResult } from '../../utils/results';

export function FailureBox({ text }: { text: string }): ReactElement {
  return (
    <div
      className="flex items-start gap-2 rounded-md border border-destructive/40 bg-destructive/10 p-3 text-sm text-destructive"
      data-testid="result-error"
    >
      <AlertCircle className="mt-0.5 h-4 w-4 shrink-0" />
      <pre className="whitespace-pre-wrap break-words font-sans">{text}</pre>
    </div>
  );
}

export function ServerResponse({
  statement,
  result,
}: {
  statement: string;
  result: StoredResult | undefined;
}): ReactElement {
  const { t } = useTranslation('query');
  return (
    <>
      <pre className="whitespace-pre-wrap break-words rounded bg-muted p-2 font-mono text-xs">{statement}</pre>
      {result?.error ? (
        <FailureBox text={result.error} />
      ) : (
        <details>
          <summary className="cursor-pointer text-muted-foreground">
            {t('resultPanel.executionStatus.serverResponse')}
          </summary>
          <pre className="mt-1 max-h-64 overflow-auto rounded bg-muted p-2 font-mono text-xs">
            {JSON.stringify(result?.summary ?? {}, null, 2)}
          </pre>
        </details>
      )}
    </>
  );
}
