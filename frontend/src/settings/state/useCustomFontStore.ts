// The fonts the user imported: listed by the back end, loaded into the page's font set so that
// they can be chosen and drawn like any other family.
import { create } from 'zustand';

import { logger } from '@core';

import { SettingsApi } from '../api/settingsApi';

export interface CustomFont {
  name: string;
  format: string;
}

interface CustomFontState {
  fonts: CustomFont[];
  refresh: () => Promise<void>;
}

const loaded = new Set<string>();

function bytesOf(base64: string): ArrayBuffer {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let index = 0; index < text.length; index += 1) bytes[index] = text.charCodeAt(index);
  return bytes.buffer;
}

async function loadFace(font: CustomFont): Promise<boolean> {
  if (loaded.has(font.name)) return true;
  if (typeof FontFace === 'undefined' || !document.fonts) return false;
  try {
    const answer = await SettingsApi.readFont(font.name);
    const face = new FontFace(font.name, bytesOf(answer.data));
    await face.load();
    document.fonts.add(face);
    loaded.add(font.name);
    return true;
  } catch (error) {
    logger.warn(`自定义字体加载失败: ${font.name}`, error);
    return false;
  }
}

export const useCustomFontStore = create<CustomFontState>()((set) => ({
  fonts: [],
  async refresh() {
    try {
      const listed = await SettingsApi.customFonts();
      const fonts: CustomFont[] = [];
      for (const entry of listed) if (await loadFace(entry)) fonts.push({ name: entry.name, format: entry.format });
      set({ fonts });
    } catch (error) {
      logger.warn('读取自定义字体失败:', error);
    }
  },
}));
