// The video filter panel's fields and its footer: the buttons and what the last filter left.
import { Loader2 } from 'lucide-react';
import type { ReactElement } from 'react';

import {
  Button,
  Checkbox,
  Label,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Slider,
} from '@components';
import { useTranslation } from '@i18n';

import { formatFileSize } from '../../utils/files';
import { MIB } from './useVideoFilter';

/** A labelled select over a fixed list of choices. */
export function ChoiceField<T extends string>(props: {
  label: string;
  value: T;
  choices: readonly T[];
  labelOf: (value: T) => string;
  onChange: (value: T) => void;
}): ReactElement {
  return (
    <div className="flex flex-col gap-1">
      <Label>{props.label}</Label>
      <Select value={props.value} onValueChange={(value) => props.onChange(value as T)}>
        <SelectTrigger className="h-8">
          <SelectValue />
        </SelectTrigger>
        <SelectContent>
          {props.choices.map((value) => (
            <SelectItem key={value} value={value}>
              {props.labelOf(value)}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
    </div>
  );
}

export function FormatChoices(props: {
  available: string[];
  chosen: string[];
  onChange: (update: (current: string[]) => string[]) => void;
}): ReactElement {
  return (
    <div className="flex flex-wrap gap-3">
      {props.available.map((format) => (
        <label key={format} className="flex items-center gap-1">
          <Checkbox
            checked={props.chosen.includes(format)}
            data-testid={`s3-filter-format-${format}`}
            onCheckedChange={(on) =>
              props.onChange((current) => (on ? [...current, format] : current.filter((item) => item !== format)))
            }
          />
          {format.toUpperCase()}
        </label>
      ))}
    </div>
  );
}

/** The size slider, from nothing to `top`, in whole MiB. */
export function SizeRange(props: {
  top: number;
  range: [number, number];
  onChange: (range: [number, number]) => void;
}): ReactElement {
  const { t } = useTranslation('s3');
  return (
    <div className="flex flex-col gap-2">
      <Label>{t('s3:video_filter.size')}</Label>
      <Slider
        min={0}
        max={props.top}
        step={MIB}
        value={props.range}
        onValueChange={(value) => value.length === 2 && props.onChange([value[0]!, value[1]!])}
        aria-label={t('s3:video_filter.size')}
      />
      <div className="flex justify-between text-muted-foreground">
        <span>{formatFileSize(props.range[0])}</span>
        <span>{formatFileSize(props.range[1])}</span>
      </div>
    </div>
  );
}

export interface FilterFooterProps {
  changed: boolean;
  reading: { done: number; total: number } | null;
  unreadable: number;
  totalCount: number;
  filteredCount: number;
  onApply(): void;
  onClear(): void;
}

export function FilterFooter(props: FilterFooterProps): ReactElement {
  const { t } = useTranslation('s3');
  const { reading } = props;
  return (
    <>
      <div className="flex gap-2">
        <Button
          size="sm"
          disabled={!props.changed || reading !== null}
          onClick={props.onApply}
          data-testid="s3-filter-apply"
        >
          {reading ? <Loader2 className="mr-1 h-3 w-3 animate-spin" /> : null}
          {t('s3:video_filter.apply_filter')}
        </Button>
        <Button size="sm" variant="outline" onClick={props.onClear} data-testid="s3-filter-clear">
          {t('s3:video_filter.clear_filter')}
        </Button>
      </div>
      <div className="text-muted-foreground" data-testid="s3-filter-count">
        {reading
          ? t('s3:video_filter.reading', reading)
          : `${t('s3:video_filter.showing_results')}: ${props.filteredCount} / ${props.totalCount}`}
      </div>
      {!reading && props.unreadable > 0 ? (
        <div className="text-amber-600 dark:text-amber-400" role="status" data-testid="s3-filter-unreadable">
          {t('s3:video_filter.unreadable', { count: props.unreadable })}
        </div>
      ) : null}
    </>
  );
}
