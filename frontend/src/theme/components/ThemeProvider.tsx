// Theme mode (light, dark, system) and colour scheme: classes and CSS variables on the root
// element, mirrored to the desktop shell's window.
import { type ReactNode, createContext, useCallback, useContext, useEffect, useMemo, useState } from 'react';

import { isShellEnvironment, logger, useAppStore, type ThemeMode } from '@core';

import { ThemeApi } from '../api/themeApi';
import { applyColorScheme } from '../utils/colorSchemes';

export type ResolvedTheme = 'light' | 'dark';

export interface ThemeContextValue {
  theme: ThemeMode | string;
  setTheme: (mode: ThemeMode | string) => void;
  colorScheme: string;
  setColorScheme: (name: string) => void;
  resolvedTheme: ResolvedTheme;
}

const DEFAULT_CONTEXT: ThemeContextValue = {
  theme: 'system',
  setTheme: () => {},
  colorScheme: 'default',
  setColorScheme: () => {},
  resolvedTheme: 'light',
};

const ThemeContext = createContext<ThemeContextValue>(DEFAULT_CONTEXT);

export const COLOR_SCHEME_STORAGE_KEY = 'vite-ui-color-scheme';
export const THEME_STORAGE_KEY = 'tessaline-ui-theme';
const DARK_QUERY = '(prefers-color-scheme: dark)';

function systemTheme(): ResolvedTheme {
  return typeof window !== 'undefined' && window.matchMedia?.(DARK_QUERY).matches ? 'dark' : 'light';
}

function readStorage(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** Tells the shell the resolved theme: its window theme, and the window's background colour. */
export function syncShellTheme(theme: ResolvedTheme): void {
  const inShell = isShellEnvironment();
  ThemeApi.setAppTheme(theme).catch((error: unknown) => {
    if (inShell) logger.error('[ThemeProvider] 设置应用主题失败:', error);
    else logger.debug('[ThemeProvider] 设置应用主题失败:', error);
  });
  if (inShell) {
    ThemeApi.setWindowBackground(theme).catch((error: unknown) =>
      logger.warn('[ThemeProvider] 设置窗口背景色失败:', error),
    );
  }
}

export interface ThemeProviderProps {
  children: ReactNode;
  defaultTheme?: ThemeMode | string;
  storageKey?: string;
  defaultColorScheme?: string;
  colorSchemeStorageKey?: string;
}

export function ThemeProvider({
  children,
  defaultTheme = 'system',
  storageKey = THEME_STORAGE_KEY,
  defaultColorScheme = 'default',
  colorSchemeStorageKey = COLOR_SCHEME_STORAGE_KEY,
}: ThemeProviderProps) {
  const configTheme = useAppStore((state) => state.config.theme);
  const setAppTheme = useAppStore((state) => state.setTheme);
  const [theme, setThemeState] = useState<string>(() => configTheme || readStorage(storageKey) || defaultTheme);
  const [colorScheme, setColorSchemeState] = useState<string>(
    () => readStorage(colorSchemeStorageKey) || defaultColorScheme,
  );
  const [resolvedTheme, setResolvedTheme] = useState<ResolvedTheme>('light');

  // A mode changed elsewhere (settings import, reset) reaches the page through the app store.
  useEffect(() => {
    if (configTheme && configTheme !== theme) setThemeState(configTheme);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [configTheme]);

  useEffect(() => {
    const root = document.documentElement;
    root.classList.remove('light', 'dark');
    const mode = typeof theme === 'string' ? theme.trim() : '';
    if (mode === 'system') {
      const query = window.matchMedia?.(DARK_QUERY);
      const apply = (): void => {
        const next = systemTheme();
        root.classList.remove('light', 'dark');
        root.classList.add(next);
        setResolvedTheme(next);
        syncShellTheme(next);
      };
      apply();
      query?.addEventListener('change', apply);
      return () => query?.removeEventListener('change', apply);
    }
    let next: ResolvedTheme = 'light';
    if (mode === 'light' || mode === 'dark') next = mode;
    else logger.warn(`[ThemeProvider] 主题值无效 (${String(theme)})，使用默认light主题`);
    root.classList.add(next);
    setResolvedTheme(next);
    syncShellTheme(next);
    return undefined;
  }, [theme]);

  useEffect(() => {
    applyColorScheme(colorScheme, resolvedTheme === 'dark');
  }, [colorScheme, resolvedTheme]);

  const setTheme = useCallback(
    (mode: ThemeMode | string) => {
      localStorage.setItem(storageKey, mode);
      setThemeState(mode);
      setAppTheme(mode);
    },
    [setAppTheme, storageKey],
  );
  const setColorScheme = useCallback(
    (name: string) => {
      localStorage.setItem(colorSchemeStorageKey, name);
      setColorSchemeState(name);
    },
    [colorSchemeStorageKey],
  );

  const value = useMemo<ThemeContextValue>(
    () => ({ theme, setTheme, colorScheme, setColorScheme, resolvedTheme }),
    [theme, setTheme, colorScheme, setColorScheme, resolvedTheme],
  );
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeContextValue {
  const context = useContext(ThemeContext);
  if (!context) throw new Error('useTheme must be used within a ThemeProvider');
  return context;
}
