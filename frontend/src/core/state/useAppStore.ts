// The application store: theme mode, language, query limits and log level the user chose, and a
// few layout flags; kept in web storage under "tessaline-app-store".
//
// Every store of the page follows this shape: one `use<Name>Store` per file under `state/`,
// state and operations in one interface, persisted fields picked by `partialize`.
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';

import { APP_DEFAULTS } from '../config/env';

export type ThemeMode = 'light' | 'dark' | 'system';

export interface AppConfig {
  theme: ThemeMode | string;
  language: string;
  queryTimeout: number;
  maxQueryResults: number;
  logLevel: string;
  colorScheme?: string;
  /** Decimal places of float cells in the result grids; -1 shows every digit. */
  floatPrecision?: number;
  [key: string]: unknown;
}

export const DEFAULT_APP_CONFIG: AppConfig = {
  theme: 'system',
  language: 'zh-CN',
  queryTimeout: APP_DEFAULTS.queryTimeout,
  maxQueryResults: APP_DEFAULTS.maxQueryResults,
  logLevel: APP_DEFAULTS.logLevel,
};

export const APP_STORE_KEY = 'tessaline-app-store';

export interface AppState {
  config: AppConfig;
  sidebarCollapsed: boolean;
  loading: boolean;
  currentConnectionId: string | null;
  setConfig: (partial: Partial<AppConfig>) => void;
  setTheme: (mode: ThemeMode | string) => void;
  setLanguage: (code: string) => void;
  setSidebarCollapsed: (collapsed: boolean) => void;
  setLoading: (loading: boolean) => void;
  setCurrentConnectionId: (id: string | null) => void;
  resetConfig: () => void;
}

export const useAppStore = create<AppState>()(
  persist(
    (set) => ({
      config: { ...DEFAULT_APP_CONFIG },
      sidebarCollapsed: false,
      loading: false,
      currentConnectionId: null,
      setConfig: (partial) => set((state) => ({ config: { ...state.config, ...partial } })),
      setTheme: (mode) => set((state) => ({ config: { ...state.config, theme: mode } })),
      setLanguage: (code) => set((state) => ({ config: { ...state.config, language: code } })),
      setSidebarCollapsed: (sidebarCollapsed) => set({ sidebarCollapsed }),
      setLoading: (loading) => set({ loading }),
      setCurrentConnectionId: (currentConnectionId) => set({ currentConnectionId }),
      resetConfig: () => set({ config: { ...DEFAULT_APP_CONFIG } }),
    }),
    {
      name: APP_STORE_KEY,
      version: 0,
      storage: createJSONStorage(() => localStorage),
      partialize: (state) => ({
        config: state.config,
        sidebarCollapsed: state.sidebarCollapsed,
        currentConnectionId: state.currentConnectionId,
      }),
      // Fields an older stored value lacks keep their defaults; config merges field by field.
      merge: (persisted, current) => {
        const stored = (persisted ?? {}) as Partial<AppState>;
        return { ...current, ...stored, config: { ...current.config, ...(stored.config ?? {}) } };
      },
    },
  ),
);
