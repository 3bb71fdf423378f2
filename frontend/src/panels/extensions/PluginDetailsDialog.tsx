// A plugin's version, author, description and status.
import type { ReactElement } from 'react';

import { DialogFrame } from '@components';
import { useTranslation } from '@i18n';

import type { Plugin } from '../api/extensionsApi';

export function PluginDetailsDialog({ plugin, onClose }: { plugin: Plugin | null; onClose: () => void }): ReactElement {
  const { t } = useTranslation('extension');
  return (
    <DialogFrame open={plugin !== null} onClose={onClose} className="max-w-md" title={plugin?.name}>
      {plugin && (
        <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-sm">
          <dt className="text-muted-foreground">{t('field_version')}</dt>
          <dd>v{plugin.version}</dd>
          <dt className="text-muted-foreground">{t('field_author')}</dt>
          <dd>{plugin.author || '—'}</dd>
          <dt className="text-muted-foreground">{t('field_description')}</dt>
          <dd>{plugin.description || '—'}</dd>
          <dt className="text-muted-foreground">{t('field_status')}</dt>
          <dd>{plugin.enabled ? t('enabled') : t('disabled')}</dd>
        </dl>
      )}
    </DialogFrame>
  );
}
