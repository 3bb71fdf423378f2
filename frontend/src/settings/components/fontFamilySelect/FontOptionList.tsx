// The font families grouped by kind, each row drawn in its own font with its tags and a sample.
import { Check } from 'lucide-react';
import { Fragment, type ReactElement } from 'react';

import { Badge } from '@components';
import { cn } from '@core';
import { useTranslation } from '@i18n';

import { CATEGORY_HEADINGS, CATEGORY_ORDER, fontTags, type FontOption } from '../../utils/fontList';

interface FontOptionListProps {
  options: FontOption[];
  value: string;
  highlight: number;
  setHighlight(at: number): void;
  choose(option: FontOption): void;
  display(option: FontOption): string;
}

function FontOptionRow({
  option,
  at,
  value,
  highlight,
  setHighlight,
  choose,
  display,
}: Omit<FontOptionListProps, 'options'> & { option: FontOption; at: number }): ReactElement {
  const { t } = useTranslation('settings');
  return (
    <div
      role="option"
      aria-selected={option.key === value}
      data-font={option.key}
      data-at={at}
      onMouseEnter={() => setHighlight(at)}
      onClick={() => choose(option)}
      className={cn(
        'flex cursor-pointer items-center gap-2 rounded-sm px-2 py-1.5',
        at === highlight && 'bg-accent text-accent-foreground',
      )}
    >
      <Check className={cn('h-3.5 w-3.5 shrink-0', option.key !== value && 'invisible')} />
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-1.5" style={{ fontFamily: option.family, fontSize: 14 }}>
          <span className="truncate">{display(option)}</span>
          {fontTags(option).map((tag) => (
            <Badge key={tag.kind} variant="outline" className="px-1 py-0 text-[10px]">
              {t(`font_tag_${tag.kind}`)}
            </Badge>
          ))}
        </div>
        <div className="text-xs text-muted-foreground" style={{ fontFamily: option.family }}>
          {t('font_sample')}
        </div>
      </div>
    </div>
  );
}

export function FontOptionList(props: FontOptionListProps): ReactElement {
  const { t } = useTranslation('settings');
  const { options, ...row } = props;
  return (
    <>
      {CATEGORY_ORDER.map((category, index) => {
        const group = options.filter((option) => option.category === category);
        if (group.length === 0) return null;
        return (
          <Fragment key={category}>
            {index > 0 && <div className="my-1 h-px bg-border" />}
            <div className="px-2 py-1 text-xs font-semibold text-muted-foreground">
              {t(`font_heading_${category}`, { defaultValue: CATEGORY_HEADINGS[category] })}
            </div>
            {group.map((option) => (
              <FontOptionRow key={option.key} option={option} at={options.indexOf(option)} {...row} />
            ))}
          </Fragment>
        );
      })}
    </>
  );
}
