// The main toolbar's quick security and query settings. Controls stay off until the stored
// settings were read, so a switch can never write the built-in defaults over them.
import * as Popover from '@radix-ui/react-popover';
import { Shield } from 'lucide-react';
import { useEffect, useRef, useState, type ReactElement } from 'react';

import { Badge, Button, Input, Label, Switch } from '@components';
import { cn } from '@core';
import { useTranslation } from '@i18n';

import {
  BATCH_SIZE_MAX,
  BATCH_SIZE_MIN,
  clampBatchSize,
  useControllerSettings,
} from '../../hooks/useControllerSettings';

const BATCH_SAVE_DELAY_MS = 600;

function Row({ label, children }: { label: string; children: ReactElement }): ReactElement {
  return (
    <div className="flex items-center justify-between gap-3 py-1 text-sm">
      <Label className="font-normal">{label}</Label>
      {children}
    </div>
  );
}

export function QuickSettingsPanel(): ReactElement {
  const { t } = useTranslation('query');
  const { settings, loading, loaded, updateControllerSettings, updateQuerySettings } = useControllerSettings();
  const controller = settings.controller;
  const query = settings.query;
  const enabledCount = Number(controller.allow_delete_statements) + Number(controller.allow_drop_statements);
  const mode = enabledCount === 0 ? 'safety_mode' : enabledCount === 1 ? 'warning_mode' : 'danger_mode';
  const locked = loading || !loaded;
  const [batchText, setBatchText] = useState(String(query.lazy_loading_batch_size));
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => setBatchText(String(query.lazy_loading_batch_size)), [query.lazy_loading_batch_size]);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  const ignore = (): void => undefined;
  const saveBatch = (text: string): void => {
    if (timer.current) clearTimeout(timer.current);
    const value = clampBatchSize(Number(text));
    setBatchText(String(value));
    if (value !== query.lazy_loading_batch_size)
      void updateQuerySettings({ lazy_loading_batch_size: value }).catch(ignore);
  };

  return (
    <Popover.Root>
      <Popover.Trigger asChild>
        <Button
          variant="ghost"
          size="sm"
          className="relative flex h-auto flex-col gap-0.5 px-2 py-1"
          title={t('quick_settings')}
          data-testid="quick-settings"
        >
          <Shield />
          <span className="text-[11px]">{t('quick_settings_panel.title')}</span>
          {enabledCount > 0 && (
            <Badge
              variant="destructive"
              className="absolute -right-1 -top-1 h-4 px-1 text-[10px]"
              data-testid="quick-settings-badge"
            >
              {enabledCount}
            </Badge>
          )}
        </Button>
      </Popover.Trigger>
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
          <div className="text-xs font-medium text-muted-foreground">
            {t('quick_settings_panel.statement_permissions')}
          </div>
          <Row label={t('quick_settings_panel.delete_statement')}>
            <Switch
              data-testid="switch-allow-delete"
              checked={controller.allow_delete_statements}
              disabled={locked}
              onCheckedChange={(value) =>
                void updateControllerSettings({ allow_delete_statements: value }).catch(ignore)
              }
            />
          </Row>
          <Row label={t('quick_settings_panel.drop_statement')}>
            <Switch
              data-testid="switch-allow-drop"
              checked={controller.allow_drop_statements}
              disabled={locked}
              onCheckedChange={(value) => void updateControllerSettings({ allow_drop_statements: value }).catch(ignore)}
            />
          </Row>
          <Row label={t('quick_settings_panel.allow_dangerous_operations')}>
            <Switch
              data-testid="switch-allow-dangerous"
              checked={controller.allow_dangerous_operations}
              disabled={locked}
              onCheckedChange={(value) =>
                void updateControllerSettings({ allow_dangerous_operations: value }).catch(ignore)
              }
            />
          </Row>
          <div className="mt-2 text-xs font-medium text-muted-foreground">{t('quick_settings_panel.security')}</div>
          <Row label={t('quick_settings_panel.confirm_delete')}>
            <Switch
              data-testid="switch-confirm-delete"
              checked={controller.require_confirmation_for_delete}
              disabled={locked || !controller.allow_delete_statements}
              onCheckedChange={(value) =>
                void updateControllerSettings({ require_confirmation_for_delete: value }).catch(ignore)
              }
            />
          </Row>
          <Row label={t('quick_settings_panel.confirm_drop')}>
            <Switch
              data-testid="switch-confirm-drop"
              checked={controller.require_confirmation_for_drop}
              disabled={locked || !controller.allow_drop_statements}
              onCheckedChange={(value) =>
                void updateControllerSettings({ require_confirmation_for_drop: value }).catch(ignore)
              }
            />
          </Row>
          <div className="mt-2 text-xs font-medium text-muted-foreground">
            {t('quick_settings_panel.query_settings_title')}
          </div>
          <Row label={t('quick_settings_panel.lazy_load_mode')}>
            <Switch
              data-testid="switch-lazy-load"
              checked={query.enable_lazy_loading}
              disabled={locked}
              onCheckedChange={(value) => void updateQuerySettings({ enable_lazy_loading: value }).catch(ignore)}
            />
          </Row>
          <Row label={t('quick_settings_panel.lazy_load_threshold')}>
            <div className="flex items-center gap-1">
              <Input
                type="number"
                className="h-7 w-24"
                min={BATCH_SIZE_MIN}
                max={BATCH_SIZE_MAX}
                step={100}
                value={batchText}
                disabled={locked || !query.enable_lazy_loading}
                data-testid="batch-size"
                onChange={(event) => {
                  const text = event.target.value;
                  setBatchText(text);
                  // Typing 1000 must not send 1, 10 and 100 first: the value is saved once typing pauses.
                  if (timer.current) clearTimeout(timer.current);
                  if (text.trim() !== '' && Number.isFinite(Number(text)))
                    timer.current = setTimeout(() => saveBatch(text), BATCH_SAVE_DELAY_MS);
                }}
                onBlur={(event) => saveBatch(event.target.value)}
              />
              <span className="text-xs text-muted-foreground">{t('quick_settings_panel.rows')}</span>
            </div>
          </Row>
          <p className="mt-2 text-xs text-muted-foreground">
            {t('quick_settings_panel.more_settings_hint')} {t('quick_settings_panel.preferences_panel')}
          </p>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
