// Which settings page is open, so that the toolbar, the menu, the search and the keys all open
// the one dialog.
import { create } from 'zustand';

export type SettingsTab =
  | 'general'
  | 'query'
  | 'preferences'
  | 'keyboard-shortcuts'
  | 'config'
  | 'user-guide'
  | 'logging'
  | 'language-management'
  | 'updates'
  | 'about-app';

interface SettingsDialogState {
  visible: boolean;
  initialTab: SettingsTab;
  /** Bumped on every opening, so that the dialog starts again at `initialTab`. */
  openings: number;
  openSettings: (tab?: SettingsTab) => void;
  closeSettings: () => void;
}

export const useSettingsDialogStore = create<SettingsDialogState>()((set) => ({
  visible: false,
  initialTab: 'general',
  openings: 0,
  openSettings: (tab = 'general') => set((state) => ({ visible: true, initialTab: tab, openings: state.openings + 1 })),
  closeSettings: () => set({ visible: false }),
}));

export function openSettings(tab: SettingsTab = 'general'): void {
  useSettingsDialogStore.getState().openSettings(tab);
}
