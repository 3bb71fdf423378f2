// The "query" page of the settings dialog: statement permissions, confirmations and lazy loading.
// Every change saves both sections at once; the batch size is clamped when the field is left.
import { AlertTriangle } from 'lucide-react';
import { useEffect, useState, type ReactElement } from 'react';

import {
  Badge,
  Card,
  CardContent,
  CardHeader,
  CardTitle,
  Input,
  Label,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Switch,
} from '@components';
import { logger, useAppStore } from '@core';
import { DEFAULT_FLOAT_PRECISION, FLOAT_PRECISION_CHOICES, FULL_PRECISION } from '@data';
import { useTranslation } from '@i18n';

import {
  BATCH_SIZE_MAX,
  BATCH_SIZE_MIN,
  clampBatchSize,
  useControllerSettings,
  type ControllerSettings,
  type QuerySettings,
} from '../../hooks/useControllerSettings';
import { notify } from '../../utils/notify';

/** How many decimal places the result grids show; a copy keeps every digit. */
function FloatPrecisionCard(): ReactElement {
  const { t } = useTranslation('query');
  const stored = useAppStore((state) => state.config.floatPrecision);
  const setConfig = useAppStore((state) => state.setConfig);
  const value = typeof stored === 'number' ? stored : DEFAULT_FLOAT_PRECISION;
  const label = t('controller_settings.float_precision');
  return (
    <Card>
      <CardHeader className="pb-2">
        <CardTitle className="text-sm">{t('controller_settings.result_display')}</CardTitle>
      </CardHeader>
      <CardContent className="space-y-1">
        <div className="flex items-center justify-between">
          <Label className="font-normal">{label}</Label>
          <Select value={String(value)} onValueChange={(next) => setConfig({ floatPrecision: Number(next) })}>
            <SelectTrigger className="h-8 w-28" aria-label={label} data-testid="form-float_precision">
              <SelectValue />
            </SelectTrigger>
            <SelectContent>
              {FLOAT_PRECISION_CHOICES.map((choice) => (
                <SelectItem key={choice} value={String(choice)}>
                  {choice === FULL_PRECISION ? t('controller_settings.float_precision_full') : String(choice)}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        </div>
        <p className="text-xs text-muted-foreground">{t('controller_settings.float_precision_hint')}</p>
      </CardContent>
    </Card>
  );
}

export function ControllerSettingsForm(): ReactElement {
  const { t } = useTranslation('query');
  const { settings, loading, loaded, updateSettings } = useControllerSettings();
  const [batchText, setBatchText] = useState(String(settings.query.lazy_loading_batch_size));
  useEffect(
    () => setBatchText(String(settings.query.lazy_loading_batch_size)),
    [settings.query.lazy_loading_batch_size],
  );
  const locked = loading || !loaded;

  const save = (controller: Partial<ControllerSettings>, query: Partial<QuerySettings> = {}): void => {
    updateSettings({
      controller: { ...settings.controller, ...controller },
      query: { ...settings.query, ...query },
    }).catch((error: unknown) => {
      logger.error('保存设置失败:', error);
      notify('error', t('controller_settings.save_failed'));
    });
  };

  const state = (on: boolean): ReactElement => (
    <Badge variant={on ? 'destructive' : 'secondary'}>
      {on ? t('controller_settings.enabled') : t('controller_settings.disabled')}
    </Badge>
  );

  const toggle = (key: keyof ControllerSettings, disabled = false): ReactElement => (
    <div className="flex items-center justify-between py-1.5">
      <Label className="flex items-center gap-2 font-normal">
        {t(`controller_settings.${key}`)} {state(settings.controller[key])}
      </Label>
      <Switch
        checked={settings.controller[key]}
        disabled={locked || disabled}
        onCheckedChange={(value) => save({ [key]: value })}
        data-testid={`form-${key}`}
      />
    </div>
  );

  return (
    <div className="space-y-4" data-testid="controller-settings-form">
      <div className="flex gap-2 rounded-md border border-amber-500/40 bg-amber-500/10 p-3 text-sm">
        <AlertTriangle className="h-4 w-4 shrink-0 text-amber-600" />
        <div>
          <div className="font-medium">{t('controller_settings.security_warning')}</div>
          <div className="text-muted-foreground">{t('controller_settings.security_warning_message')}</div>
        </div>
      </div>
      <Card>
        <CardHeader className="pb-2">
          <CardTitle className="text-sm">{t('controller_settings.statement_permissions')}</CardTitle>
        </CardHeader>
        <CardContent>
          {toggle('allow_delete_statements')}
          {toggle('allow_drop_statements')}
          {toggle('allow_dangerous_operations')}
        </CardContent>
      </Card>
      <Card>
        <CardHeader className="pb-2">
          <CardTitle className="text-sm">{t('controller_settings.security_confirmation')}</CardTitle>
        </CardHeader>
        <CardContent>
          {toggle('require_confirmation_for_delete', !settings.controller.allow_delete_statements)}
          {toggle('require_confirmation_for_drop', !settings.controller.allow_drop_statements)}
        </CardContent>
      </Card>
      <Card>
        <CardHeader className="pb-2">
          <CardTitle className="text-sm">{t('controller_settings.query_performance')}</CardTitle>
        </CardHeader>
        <CardContent className="space-y-2">
          <div className="flex items-center justify-between">
            <Label className="font-normal">{t('controller_settings.enable_lazy_loading')}</Label>
            <Switch
              checked={settings.query.enable_lazy_loading}
              disabled={locked}
              onCheckedChange={(value) => save({}, { enable_lazy_loading: value })}
            />
          </div>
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
                disabled={locked || !settings.query.enable_lazy_loading}
                onChange={(event) => {
                  const text = event.target.value;
                  if (text === '') setBatchText(String(BATCH_SIZE_MIN));
                  else if (Number.isFinite(Number(text))) setBatchText(text);
                }}
                onBlur={() => {
                  const value = clampBatchSize(Number(batchText));
                  setBatchText(String(value));
                  save({}, { lazy_loading_batch_size: value });
                }}
              />
              <span className="text-xs text-muted-foreground">{t('controller_settings.batch_size_unit')}</span>
            </div>
          </div>
        </CardContent>
      </Card>
      <FloatPrecisionCard />
    </div>
  );
}
