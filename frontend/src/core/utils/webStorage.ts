// Web storage for the persisted stores: a store saves on every change of its state, and most
// changes (a result shown, a notice) leave what it saves as it was. Such a write is skipped: the
// entry already holds the very text.
import type { StateStorage } from 'zustand/middleware';

/** `localStorage`, writing an entry only when its text changes. */
export function changedWritesOnly(): StateStorage {
  const storage = localStorage;
  return {
    getItem: (name) => storage.getItem(name),
    setItem: (name, value) => {
      if (storage.getItem(name) !== value) storage.setItem(name, value);
    },
    removeItem: (name) => storage.removeItem(name),
  };
}
