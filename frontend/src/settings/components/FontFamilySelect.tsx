// The font-family drop-down: the families grouped by kind, each drawn in its own font, with
// keyboard choice and a wait for the page's fonts before the list is shown.
import { ChevronDown } from 'lucide-react';
import { useEffect, useMemo, useState, type ReactElement } from 'react';

import { Popover, PopoverContent, PopoverTrigger } from '@components';
import { logger } from '@core';
import { useTranslation } from '@i18n';

import { useCustomFontStore } from '../state/useCustomFontStore';
import { FONT_OPTIONS, customFontOption, type FontOption } from '../utils/fontList';
import { FontOptionList } from './fontFamilySelect/FontOptionList';
import { useFontListKeys } from './fontFamilySelect/useFontListKeys';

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
  const { open, setOpen, highlight, setHighlight, reveal, choose, onKeyDown } = useFontListKeys(
    options,
    value,
    onValueChange,
  );
  // The list's element as state: the popover mounts its content a render after it opens.
  const [list, setList] = useState<HTMLDivElement | null>(null);
  useEffect(() => {
    if (reveal && ready) list?.querySelector(`[data-at="${reveal.at}"]`)?.scrollIntoView({ block: 'nearest' });
  }, [reveal, ready, list]);
  const chosen = options.find((option) => option.key === value);
  const display = (option: FontOption): string => (option.key === 'system' ? t('font_system_default') : option.name);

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
        ref={setList}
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
          <FontOptionList
            options={options}
            value={value}
            highlight={highlight}
            setHighlight={setHighlight}
            choose={choose}
            display={display}
          />
        )}
      </PopoverContent>
    </Popover>
  );
}
