import { useEffect } from 'react';

import { useUserPreferencesStore } from '@core';

import { applyFont } from '../utils/fonts';

/** Applies the accessibility font preferences whenever either changes. */
export function useFontApplication(): void {
  const family = useUserPreferencesStore((state) => state.preferences.accessibility.font_family);
  const size = useUserPreferencesStore((state) => state.preferences.accessibility.font_size);
  useEffect(() => {
    applyFont(family, size);
  }, [family, size]);
}
