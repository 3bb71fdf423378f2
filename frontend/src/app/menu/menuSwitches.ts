// The menu's settings switches: the colour scheme, the light or dark mode and the language, each
// saved in the settings before the page follows it.
import { logger, showMessage, userErrorText, type AppSettings } from '@core';
import { useI18nStore, translate } from '@i18n';

import type { MenuDeps } from './menuActions';

export type MenuText = (key: string, options?: Record<string, unknown>) => string;

/** The menu's own text for a key, or any namespace's for a key that names one. */
export const menuText: MenuText = (key, options) => translate(key.includes(':') ? key : `menu:${key}`, options);

export interface SwitchTools {
  updateSettings: (change: (settings: AppSettings) => void) => Promise<void>;
  setTheme: (mode: 'system' | 'light' | 'dark') => void;
  setColorScheme: (scheme: string) => void;
}

export function settingsSwitches(
  tools: SwitchTools,
): Pick<MenuDeps, 'switchColorScheme' | 'switchMode' | 'switchLanguage'> {
  const { updateSettings, setTheme, setColorScheme } = tools;
  const m = menuText;
  return {
    async switchColorScheme(scheme) {
      try {
        await updateSettings((settings) => {
          settings.visualization = { ...(settings.visualization ?? {}), color_scheme: scheme };
        });
        setColorScheme(scheme);
        showMessage.success(
          `${translate('common:success')}: ${translate(`settings:theme_style_${scheme}`)}`,
          undefined,
          'system',
        );
      } catch (error) {
        logger.error('❌ 风格切换失败:', error);
        showMessage.error(`${translate('common:error')}: ${userErrorText(error)}`, undefined, 'system');
      }
    },
    async switchMode(mode) {
      try {
        await updateSettings((settings) => {
          settings.general = { ...(settings.general ?? {}), theme: mode };
        });
        setTheme(mode);
        showMessage.success(
          m('native.modeSwitch.success', { mode: m(`native.modeSwitch.${mode}`) }),
          undefined,
          'system',
        );
      } catch (error) {
        logger.error('❌ 模式切换失败:', error);
        showMessage.error(`${translate('common:error')}: ${userErrorText(error)}`, undefined, 'system');
      }
    },
    async switchLanguage(language, label) {
      try {
        await updateSettings((settings) => {
          settings.general = { ...(settings.general ?? {}), language };
        });
        await useI18nStore.getState().setLanguage(language);
        showMessage.success(m('native.languageSwitch.success', { label }), undefined, 'system');
      } catch (error) {
        logger.error('❌ 语言切换失败:', error);
        showMessage.error(m('native.languageSwitch.failed'), undefined, 'system');
      }
    },
  };
}
