// How the result grids show floating-point numbers.
import type { ReactElement } from 'react';

import {
  Card,
  CardContent,
  CardHeader,
  CardTitle,
  Label,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
} from '@components';
import { useAppStore } from '@core';
import { DEFAULT_FLOAT_PRECISION, FLOAT_PRECISION_CHOICES, FULL_PRECISION } from '@data';
import { useTranslation } from '@i18n';

/** How many decimal places the result grids show; a copy keeps every digit. */
export function FloatPrecisionCard(): ReactElement {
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
