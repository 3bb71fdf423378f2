// Writing the page's appearance choices into the back end's settings record, one write at a
// time so that two quick changes cannot undo each other.
import { logger, useAppStore } from '@core';

import { SettingsApi } from '../api/settingsApi';

let chain: Promise<unknown> = Promise.resolve();

function serial<T>(task: () => Promise<T>): Promise<T> {
  const run = chain.then(task, task);
  chain = run.catch(() => undefined);
  return run;
}

/**
 * Sets one key of the application store's config, then carries theme, language and colour scheme
 * into the back end's record; a back-end failure is logged and passed on for the page to show.
 */
export function saveAppConfigKey(
  key: 'theme' | 'language' | 'colorScheme',
  value: string,
  shown: { theme: string; colorScheme: string; language: string },
): Promise<void> {
  // What the page shows may have been changed elsewhere (the menu's theme items): carry it along,
  // so that this write does not put an older mode or scheme back.
  useAppStore.getState().setConfig({ ...shown, [key]: value });
  return serial(async () => {
    const config = useAppStore.getState().config;
    try {
      await SettingsApi.changeAppSettings((settings) => {
        settings.general = {
          ...settings.general,
          theme: String(config.theme || 'system'),
          language: config.language || 'zh-CN',
        };
        settings.visualization = { ...settings.visualization, color_scheme: config.colorScheme || 'default' };
      });
    } catch (error) {
      logger.error('保存配置到后端失败:', error);
      throw error;
    }
  });
}
