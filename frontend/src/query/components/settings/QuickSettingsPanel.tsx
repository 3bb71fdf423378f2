// The main toolbar's quick security and query settings. Controls stay off until the stored
// settings were read, so a switch can never write the built-in defaults over them.
import * as Popover from '@radix-ui/react-popover';
import type { ReactElement } from 'react';

import { cn } from '@core';
import { useTranslation } from '@i18n';

import { useControllerSettings } from '../../hooks/useControllerSettings';
import { PermissionRows } from './quickSettings/PermissionRows';
import { QuerySettingRows } from './quickSettings/QuerySettingRows';
import { QuickSettingsTrigger } from './quickSettings/QuickSettingsTrigger';

export function QuickSettingsPanel(): ReactElement {
  const { t } = useTranslation('query');
  const { settings, loading, loaded, updateControllerSettings, updateQuerySettings } = useControllerSettings();
  const controller = settings.controller;
  const enabledCount = Number(controller.allow_delete_statements) + Number(controller.allow_drop_statements);
  const mode = enabledCount === 0 ? 'safety_mode' : enabledCount === 1 ? 'warning_mode' : 'danger_mode';
  const locked = loading || !loaded;

  return (
    <Popover.Root>
      <QuickSettingsTrigger enabledCount={enabledCount} />
      <Popover.Portal>
        <Popover.Content
          align="end"
          sideOffset={6}
          className="z-50 w-80 rounded-md border bg-popover p-3 text-popover-foreground shadow-md"
          data-testid="quick-settings-panel"
        >
          <div className="mb-2 flex items-center justify-between">
            <span className="font-medium">{t('quick_settings_panel.title')}</span>
            <span
              className={cn(
                'text-xs font-medium',
                mode === 'safety_mode' ? 'text-green-600' : mode === 'warning_mode' ? 'text-amber-600' : 'text-red-600',
              )}
              data-testid="quick-settings-mode"
            >
              {t(`quick_settings_panel.${mode}`)}
            </span>
          </div>
          <PermissionRows controller={controller} locked={locked} update={updateControllerSettings} />
          <QuerySettingRows query={settings.query} locked={locked} update={updateQuerySettings} />
          <p className="mt-2 text-xs text-muted-foreground">
            {t('quick_settings_panel.more_settings_hint')} {t('quick_settings_panel.preferences_panel')}
          </p>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
