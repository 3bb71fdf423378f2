// The "config" page: the settings, connections and preferences exported to a file and imported
// again, and a reset of the settings to their defaults.
import { Download, RotateCcw, Upload } from 'lucide-react';
import type { ReactElement } from 'react';

import { ActionButtons, Alert, AlertDescription, TitledCard } from '@components';
import { useTranslation } from '@i18n';

import { useConfigActions } from './configSettings/useConfigActions';

export function ConfigSettings(): ReactElement {
  const { t } = useTranslation('settings');
  const { busy, exportConfig, importConfig, resetConfig } = useConfigActions();

  return (
    <TitledCard title={t('config_backup_restore')} headerClassName="pb-3" contentClassName="space-y-4">
      <div className="flex flex-wrap gap-2">
        <ActionButtons
          size="default"
          iconClassName="mr-1.5 h-4 w-4"
          actions={[
            {
              testId: 'export-config',
              label: t('export_config'),
              icon: Download,
              onClick: () => void exportConfig(),
              disabled: busy !== null,
            },
            {
              testId: 'import-config',
              label: t('import_config'),
              icon: Upload,
              onClick: () => void importConfig(),
              disabled: busy !== null,
              variant: 'outline',
            },
            {
              testId: 'reset-config',
              label: t('reset_config'),
              icon: RotateCcw,
              onClick: () => void resetConfig(),
              disabled: busy !== null,
              variant: 'destructive',
            },
          ]}
        />
      </div>
      <Alert>
        <AlertDescription className="space-y-1 text-sm">
          <p>{t('config_description')}</p>
          <p>• {t('export_config_description')}</p>
          <p>• {t('import_config_description')}</p>
          <p>• {t('reset_config_description')}</p>
        </AlertDescription>
      </Alert>
    </TitledCard>
  );
}
