// Every button and badge variant, side by side.
import { Settings } from 'lucide-react';
import type { ReactElement } from 'react';

import { Badge, Button } from '@components';
import { useTranslation } from '@i18n';

export function ButtonRow(): ReactElement {
  const { t } = useTranslation('common');
  return (
    <section className="flex flex-wrap items-center gap-2">
      <Button data-testid="save-button">{t('save')}</Button>
      <Button variant="secondary">{t('cancel')}</Button>
      <Button variant="outline">{t('edit')}</Button>
      <Button variant="ghost">{t('more')}</Button>
      <Button variant="destructive">{t('delete')}</Button>
      <Button variant="link">{t('info')}</Button>
      <Button size="icon" aria-label={t('search')}>
        <Settings />
      </Button>
      <Button disabled>{t('loading')}</Button>
    </section>
  );
}

export function BadgeRow(): ReactElement {
  const { t } = useTranslation('common');
  return (
    <section className="flex flex-wrap items-center gap-2">
      <Badge>{t('info')}</Badge>
      <Badge variant="secondary">{t('none')}</Badge>
      <Badge variant="success">{t('success')}</Badge>
      <Badge variant="warning">{t('warning')}</Badge>
      <Badge variant="destructive">{t('error')}</Badge>
      <Badge variant="outline">{t('unknown')}</Badge>
    </section>
  );
}
