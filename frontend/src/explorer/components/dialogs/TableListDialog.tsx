// The measurements (tables) of a database, as the server listed them.
import { useTranslation } from '@i18n';

import { NameListDialog } from './DialogParts';

export function TableListDialog({
  open,
  onClose,
  database,
  tables,
}: {
  open: boolean;
  onClose: () => void;
  database: string;
  tables: string[];
}) {
  const { t } = useTranslation('databaseExplorer');
  return (
    <NameListDialog
      open={open}
      onClose={onClose}
      testId="table-list-dialog"
      title={t('dialogs.tableList.title')}
      description={t('dialogs.tableList.description', { database, count: tables.length })}
      names={tables}
      labels={{
        placeholder: t('dialogs.tableList.search'),
        empty: t('dialogs.tableList.empty'),
        noMatch: t('dialogs.tableList.noMatch'),
        showing: (shown, total) => t('dialogs.tableList.showing', { shown, total }),
      }}
    />
  );
}
