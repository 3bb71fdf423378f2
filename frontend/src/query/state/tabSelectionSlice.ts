// The database and the time range the toolbar has chosen for new statements.
import type { TabSlice } from './tabStoreTypes';

type SelectionMembers = 'selectedDatabase' | 'selectedTimeRange' | 'setSelectedDatabase' | 'setSelectedTimeRange';

export const tabSelectionSlice: TabSlice<SelectionMembers> = (set) => ({
  selectedDatabase: '',
  selectedTimeRange: undefined,
  setSelectedDatabase: (name) => set({ selectedDatabase: name }),
  setSelectedTimeRange: (range) => set({ selectedTimeRange: range }),
});
