// The query toolbar's time range: presets, or a custom range written as UTC bounds.
import type { ReactElement } from 'react';

import { useTranslation } from '@i18n';

import type { TimeFilter } from '../../utils/timeFilter';
import { CustomRangeDialog } from './timeRangeSelector/CustomRangeDialog';
import { PresetMenu } from './timeRangeSelector/PresetMenu';
import { TIME_RANGE_PRESETS } from './timeRangeSelector/timeRanges';
import { useCustomRange } from './timeRangeSelector/useCustomRange';

export { customRangeLabel, TIME_RANGE_PRESETS, utcBound } from './timeRangeSelector/timeRanges';

export interface TimeRangeSelectorProps {
  value?: TimeFilter;
  onChange(range: TimeFilter): void;
}

export function TimeRangeSelector({ value, onChange }: TimeRangeSelectorProps): ReactElement {
  const { t } = useTranslation('query');
  const range = useCustomRange(onChange);
  const current = value ?? { label: t('time_range.no_limit'), value: 'none' };
  // A preset's stored label is in whatever language it was picked in; show it in the page's.
  const preset = TIME_RANGE_PRESETS.find((candidate) => candidate.value === current.value);
  const label = preset ? t(`time_range.${preset.labelKey}`) : current.label;
  return (
    <>
      <PresetMenu current={current} label={label} onChange={onChange} onCustom={range.openCustom} />
      <CustomRangeDialog range={range} />
    </>
  );
}
