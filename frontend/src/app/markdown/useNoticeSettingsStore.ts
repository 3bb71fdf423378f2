// Whether the user asked not to see the guide at start again.
import { create } from 'zustand';
import { persist } from 'zustand/middleware';

interface NoticeSettingsState {
  browserModeNoticeDismissed: boolean;
  dismissBrowserModeNotice(): void;
  resetNoticeSettings(): void;
}

export const useNoticeSettingsStore = create<NoticeSettingsState>()(
  persist(
    (set) => ({
      browserModeNoticeDismissed: false,
      dismissBrowserModeNotice: () => set({ browserModeNoticeDismissed: true }),
      resetNoticeSettings: () => set({ browserModeNoticeDismissed: false }),
    }),
    {
      name: 'notice-settings',
      version: 1,
      partialize: (state) => ({ browserModeNoticeDismissed: state.browserModeNoticeDismissed }),
    },
  ),
);
