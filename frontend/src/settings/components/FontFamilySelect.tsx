// The font-family drop-down: the families grouped by kind, each drawn in its own font, with
// keyboard choice and a wait for the page's fonts before the list is shown.
import { Check, ChevronDown } from 'lucide-react';
import { Fragment, useEffect, useMemo, useState, type KeyboardEvent, type ReactElement } from 'react';

import { Badge, Popover, PopoverContent, PopoverTrigger } from '@components';
import { cn, logger } from '@core';
import { useTranslation } from '@i18n';

import { useCustomFontStore } from '../state/useCustomFontStore';
import {
  CATEGORY_HEADINGS,
  CATEGORY_ORDER,
  FONT_OPTIONS,
  customFontOption,
  fontTags,
  type FontOption,
} from '../utils/fontList';

export interface FontFamilySelectProps {
  value: string;
  onValueChange: (value: string) => void;
}

/** Whether enough of the listed families are available to draw the list in them. */
async function waitForFonts(names: readonly string[]): Promise<boolean> {
  try {
    const fonts = document.fonts;
    if (!fonts) return true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    await Promise.race([
      fonts.ready,
      new Promise<void>((resolve) => {
        timer = setTimeout(() => {
          logger.warn('字体加载超时，继续检查已加载的字体');
          resolve();
        }, 5000);
      }),
    ]);
    clearTimeout(timer);
    const available = names.filter((name) =>
      [name, `"${name}"`, name.replace(/\s+/g, ''), name.toLowerCase()].some((spelling) => {
        try {
          return fonts.check(`16px ${spelling}`) || fonts.check(`14px ${spelling}`);
        } catch {
          return false;
        }
      }),
    );
    return available.length >= Math.ceil(names.length / 2);
  } catch {
    return true;
  }
}

function useFontsReady(names: readonly string[]): boolean {
  const [ready, setReady] = useState(false);
  useEffect(() => {
    let active = true;
    const fonts = document.fonts;
    const check = () =>
      void waitForFonts(names).then((enough) => {
        if (active && enough) setReady(true);
      });
    check();
    const onDone = () => setTimeout(check, 100);
    fonts?.addEventListener?.('loadingdone', onDone);
    const fallback = setTimeout(() => {
      if (!active) return;
      logger.debug('字体加载备用超时，假设已加载完成');
      setReady(true);
    }, 3000);
    return () => {
      active = false;
      clearTimeout(fallback);
      fonts?.removeEventListener?.('loadingdone', onDone);
    };
  }, [names]);
  return ready;
}

export function FontFamilySelect({ value, onValueChange }: FontFamilySelectProps): ReactElement {
  const { t } = useTranslation('settings');
  const custom = useCustomFontStore((state) => state.fonts);
  const options = useMemo<FontOption[]>(
    () => [...FONT_OPTIONS, ...custom.map((font) => customFontOption(font.name))],
    [custom],
  );
  const names = useMemo(
    () => FONT_OPTIONS.filter((option) => option.key !== 'system').map((option) => option.name),
    [],
  );
  const ready = useFontsReady(names);
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const chosen = options.find((option) => option.key === value);
  const display = (option: FontOption): string => (option.key === 'system' ? t('font_system_default') : option.name);

  useEffect(() => {
    if (open)
      setHighlight(
        Math.max(
          0,
          options.findIndex((option) => option.key === value),
        ),
      );
  }, [open, options, value]);

  const choose = (option: FontOption): void => {
    onValueChange(option.key);
    setOpen(false);
  };

  const onKeyDown = (event: KeyboardEvent): void => {
    if (!open) {
      if (event.key === 'Enter' || event.key === 'ArrowDown' || event.key === ' ') {
        event.preventDefault();
        setOpen(true);
      }
      return;
    }
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const step = event.key === 'ArrowDown' ? 1 : -1;
      setHighlight((at) => (at + step + options.length) % options.length);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      const option = options[highlight];
      if (option) choose(option);
    }
  };

  const tagText = (kind: string): string => t(`font_tag_${kind}`);

  return (
    <Popover open={open} onOpenChange={setOpen}>
      <div className="w-72" onKeyDown={onKeyDown}>
        <PopoverTrigger asChild>
          <button
            type="button"
            className="flex h-8 w-full items-center justify-between rounded-md border bg-background px-3 text-sm"
            aria-haspopup="listbox"
            data-testid="font-family-select"
          >
            <span style={chosen ? { fontFamily: chosen.family } : undefined}>
              {chosen ? display(chosen) : t('choose_font_family')}
            </span>
            <ChevronDown className="h-4 w-4 opacity-60" />
          </button>
        </PopoverTrigger>
      </div>
      <PopoverContent
        align="end"
        className="max-h-80 w-[22rem] overflow-y-auto p-1"
        onKeyDown={onKeyDown}
        onOpenAutoFocus={(event) => event.preventDefault()}
        role="listbox"
        data-testid="font-family-list"
      >
        {!ready ? (
          <div className="px-3 py-2 text-sm text-muted-foreground">{t('fonts_loading')}</div>
        ) : (
          CATEGORY_ORDER.map((category, index) => {
            const group = options.filter((option) => option.category === category);
            if (group.length === 0) return null;
            return (
              <Fragment key={category}>
                {index > 0 && <div className="my-1 h-px bg-border" />}
                <div className="px-2 py-1 text-xs font-semibold text-muted-foreground">
                  {t(`font_heading_${category}`, { defaultValue: CATEGORY_HEADINGS[category] })}
                </div>
                {group.map((option) => {
                  const at = options.indexOf(option);
                  return (
                    <div
                      key={option.key}
                      role="option"
                      aria-selected={option.key === value}
                      data-font={option.key}
                      ref={(element) => {
                        if (element && at === highlight) element.scrollIntoView({ block: 'nearest' });
                      }}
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
                              {tagText(tag.kind)}
                            </Badge>
                          ))}
                        </div>
                        <div className="text-xs text-muted-foreground" style={{ fontFamily: option.family }}>
                          {t('font_sample')}
                        </div>
                      </div>
                    </div>
                  );
                })}
              </Fragment>
            );
          })
        )}
      </PopoverContent>
    </Popover>
  );
}
