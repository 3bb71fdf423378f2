// Telling the shell the theme shown: its window theme and the window's background colour.
import { invoke, invokeShell } from '@core';

export const ThemeApi = {
  setAppTheme: (theme: 'light' | 'dark') => invokeShell('plugin:app|set_app_theme', { theme }),
  setWindowBackground: (theme: 'light' | 'dark') => invoke('set_window_background', { theme }),
};
