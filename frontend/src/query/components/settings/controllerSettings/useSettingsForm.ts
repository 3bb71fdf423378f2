// The form's view of the shared settings: locked until they are loaded, and every change saved
// with both sections whole, as the back end stores them together.
import { logger } from '@core';
import { useTranslation } from '@i18n';

import {
  useControllerSettings,
  type AllSettings,
  type ControllerSettings,
  type QuerySettings,
} from '../../../hooks/useControllerSettings';
import { notify } from '../../../utils/notify';

export interface SettingsForm {
  settings: AllSettings;
  locked: boolean;
  save(controller: Partial<ControllerSettings>, query?: Partial<QuerySettings>): void;
}

export function useSettingsForm(): SettingsForm {
  const { t } = useTranslation('query');
  const { settings, loading, loaded, updateSettings } = useControllerSettings();
  const save = (controller: Partial<ControllerSettings>, query: Partial<QuerySettings> = {}): void => {
    updateSettings({
      controller: { ...settings.controller, ...controller },
      query: { ...settings.query, ...query },
    }).catch((error: unknown) => {
      logger.error('保存设置失败:', error);
      notify('error', t('controller_settings.save_failed'));
    });
  };
  return { settings, locked: loading || !loaded, save };
}
