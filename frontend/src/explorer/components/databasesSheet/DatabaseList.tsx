import { Database, Info, Loader2 } from 'lucide-react';
import type { ReactElement } from 'react';

import { Badge, Button } from '@components';
import { useTranslation } from '@i18n';

interface ListProps {
  names: string[] | null;
  error: string | null;
  current?: string;
  onInfo: (name: string) => void;
}

/** The list, or its loading spinner, or the line saying there are none. */
export function DatabaseList({ names, error, current, onInfo }: ListProps): ReactElement {
  const { t } = useTranslation('databaseExplorer');
  if (names === null) return <Loader2 className="mt-6 h-5 w-5 animate-spin text-muted-foreground" />;
  if (names.length === 0 && !error)
    return <p className="mt-6 text-sm text-muted-foreground">{t('databasesSheet.empty')}</p>;
  return (
    <ul
      className="mt-4 max-h-[calc(100vh-8rem)] divide-y overflow-auto rounded-md border"
      data-testid="databases-sheet-list"
    >
      {names.map((name) => (
        <li key={name} className="flex items-center gap-2 px-3 py-1.5 text-sm">
          <Database className="h-4 w-4 shrink-0 text-muted-foreground" />
          <span className="flex-1 truncate" data-server-text>
            {name}
          </span>
          {name === current && <Badge variant="secondary">{t('databasesSheet.current')}</Badge>}
          <Button
            size="sm"
            variant="ghost"
            aria-label={t('databasesSheet.info_of', { name })}
            data-database={name}
            onClick={() => onInfo(name)}
          >
            <Info className="h-4 w-4" />
            {t('databasesSheet.info')}
          </Button>
        </li>
      ))}
    </ul>
  );
}
