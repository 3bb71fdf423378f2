// The width of the settings dialog's menu, in percent of the dialog, kept between openings.
export const MENU_SIZE_STORAGE_KEY = 'settings-menu-panel-size';
export const MENU_SIZE_DEFAULT = 20;
export const MENU_SIZE_MIN = 15;
export const MENU_SIZE_MAX = 35;

export function readMenuSize(storage: Pick<Storage, 'getItem'> = localStorage): number {
  try {
    const value = Number(storage.getItem(MENU_SIZE_STORAGE_KEY));
    if (!Number.isFinite(value) || value <= 0) return MENU_SIZE_DEFAULT;
    return Math.min(MENU_SIZE_MAX, Math.max(MENU_SIZE_MIN, value));
  } catch {
    return MENU_SIZE_DEFAULT;
  }
}

export function writeMenuSize(size: number, storage: Pick<Storage, 'setItem'> = localStorage): void {
  try {
    storage.setItem(MENU_SIZE_STORAGE_KEY, String(size));
  } catch {
    // Storage may be full or refused; the width is then kept for this opening only.
  }
}
