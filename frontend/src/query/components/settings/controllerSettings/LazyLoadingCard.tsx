// Lazy loading of long results and its batch size. The size is typed freely and clamped when the
// field is left, so that a half-typed number is never saved.
import { useEffect, useState, type ReactElement } from 'react';

import { Card, CardContent, CardHeader, CardTitle, Input, Label, Switch } from '@components';
import { useTranslation } from '@i18n';

import { BATCH_SIZE_MAX, BATCH_SIZE_MIN, clampBatchSize } from '../../../hooks/useControllerSettings';
import type { SettingsForm } from './useSettingsForm';

function BatchSizeField({ form }: { form: SettingsForm }): ReactElement {
  const { t } = useTranslation('query');
  const { query } = form.settings;
  const [batchText, setBatchText] = useState(String(query.lazy_loading_batch_size));
  useEffect(() => setBatchText(String(query.lazy_loading_batch_size)), [query.lazy_loading_batch_size]);
  return (
    <div className="flex items-center justify-between">
      <Label className="font-normal">{t('controller_settings.lazy_loading_batch_size')}</Label>
      <div className="flex items-center gap-1">
        <Input
          type="number"
          className="h-8 w-28"
          min={BATCH_SIZE_MIN}
          max={BATCH_SIZE_MAX}
          step={100}
          value={batchText}
          disabled={form.locked || !query.enable_lazy_loading}
          onChange={(event) => {
            const text = event.target.value;
            if (text === '') setBatchText(String(BATCH_SIZE_MIN));
            else if (Number.isFinite(Number(text))) setBatchText(text);
          }}
          onBlur={() => {
            const value = clampBatchSize(Number(batchText));
            setBatchText(String(value));
            form.save({}, { lazy_loading_batch_size: value });
          }}
        />
        <span className="text-xs text-muted-foreground">{t('controller_settings.batch_size_unit')}</span>
      </div>
    </div>
  );
}

export function LazyLoadingCard({ form }: { form: SettingsForm }): ReactElement {
  const { t } = useTranslation('query');
  return (
    <Card>
      <CardHeader className="pb-2">
        <CardTitle className="text-sm">{t('controller_settings.query_performance')}</CardTitle>
      </CardHeader>
      <CardContent className="space-y-2">
        <div className="flex items-center justify-between">
          <Label className="font-normal">{t('controller_settings.enable_lazy_loading')}</Label>
          <Switch
            checked={form.settings.query.enable_lazy_loading}
            disabled={form.locked}
            onCheckedChange={(value) => form.save({}, { enable_lazy_loading: value })}
          />
        </div>
        <BatchSizeField form={form} />
      </CardContent>
    </Card>
  );
}
