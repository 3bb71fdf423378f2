// The gallery's title and the switches for the language and the theme the screenshots are taken in.
import type { ReactElement } from 'react';

import { Button } from '@components';
import { useI18nStore } from '@i18n';
import { useTheme } from '@theme';

export function GalleryHeader(): ReactElement {
  const { resolvedTheme, setTheme } = useTheme();
  const language = useI18nStore((state) => state.currentLanguage);
  const setLanguage = useI18nStore((state) => state.setLanguage);
  return (
    <div className="flex items-center justify-between">
      <h1 className="text-xl font-semibold">Tessaline</h1>
      <div className="flex gap-2">
        <Button
          variant="outline"
          size="sm"
          data-testid="language-toggle"
          onClick={() => void setLanguage(language === 'zh-CN' ? 'en-US' : 'zh-CN')}
        >
          {language}
        </Button>
        <Button
          variant="outline"
          size="sm"
          data-testid="theme-toggle"
          onClick={() => setTheme(resolvedTheme === 'dark' ? 'light' : 'dark')}
        >
          {resolvedTheme}
        </Button>
      </div>
    </div>
  );
}
