// The switch for loading rows in batches and the batch size, saved once typing pauses.
import { useEffect, useRef, useState, type ReactElement } from 'react';

import { Input, Switch } from '@components';
import { useTranslation } from '@i18n';

import {
  BATCH_SIZE_MAX,
  BATCH_SIZE_MIN,
  clampBatchSize,
  type QuerySettings,
} from '../../../hooks/useControllerSettings';
import { ignore, Row } from './Row';

const BATCH_SAVE_DELAY_MS = 600;

function useBatchSize(query: QuerySettings, update: (changes: Partial<QuerySettings>) => Promise<unknown>) {
  const [batchText, setBatchText] = useState(String(query.lazy_loading_batch_size));
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => setBatchText(String(query.lazy_loading_batch_size)), [query.lazy_loading_batch_size]);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  const saveBatch = (text: string): void => {
    if (timer.current) clearTimeout(timer.current);
    const value = clampBatchSize(Number(text));
    setBatchText(String(value));
    if (value !== query.lazy_loading_batch_size) void update({ lazy_loading_batch_size: value }).catch(ignore);
  };
  const typeBatch = (text: string): void => {
    setBatchText(text);
    // Typing 1000 must not send 1, 10 and 100 first: the value is saved once typing pauses.
    if (timer.current) clearTimeout(timer.current);
    if (text.trim() !== '' && Number.isFinite(Number(text)))
      timer.current = setTimeout(() => saveBatch(text), BATCH_SAVE_DELAY_MS);
  };
  return { batchText, saveBatch, typeBatch };
}

export function QuerySettingRows({
  query,
  locked,
  update,
}: {
  query: QuerySettings;
  locked: boolean;
  update(changes: Partial<QuerySettings>): Promise<unknown>;
}): ReactElement {
  const { t } = useTranslation('query');
  const { batchText, saveBatch, typeBatch } = useBatchSize(query, update);
  return (
    <>
      <div className="mt-2 text-xs font-medium text-muted-foreground">
        {t('quick_settings_panel.query_settings_title')}
      </div>
      <Row label={t('quick_settings_panel.lazy_load_mode')}>
        <Switch
          data-testid="switch-lazy-load"
          checked={query.enable_lazy_loading}
          disabled={locked}
          onCheckedChange={(value) => void update({ enable_lazy_loading: value }).catch(ignore)}
        />
      </Row>
      <Row label={t('quick_settings_panel.lazy_load_threshold')}>
        <div className="flex items-center gap-1">
          <Input
            type="number"
            className="h-7 w-24"
            min={BATCH_SIZE_MIN}
            max={BATCH_SIZE_MAX}
            step={100}
            value={batchText}
            disabled={locked || !query.enable_lazy_loading}
            data-testid="batch-size"
            onChange={(event) => typeBatch(event.target.value)}
            onBlur={(event) => saveBatch(event.target.value)}
          />
          <span className="text-xs text-muted-foreground">{t('quick_settings_panel.rows')}</span>
        </div>
      </Row>
    </>
  );
}
