// The "preferences" page: notifications, workspace, accessibility with the interface font, and
// the import of font files. Every control saves at once; the font choice after a short pause.
import { useEffect, useRef, useState, type ReactElement, type ReactNode } from 'react';

import { ChoiceList, SettingRow, Switch, TitledCard } from '@components';
import { logger, showMessage, useUserPreferencesStore, userErrorText, type UserPreferences } from '@core';
import { useTranslation } from '@i18n';

import { useCustomFontStore } from '../state/useCustomFontStore';
import { CustomFontImport } from './CustomFontImport';
import { FontFamilySelect } from './FontFamilySelect';
import type { LinkOpener } from './host';

const POSITIONS = ['topLeft', 'topCenter', 'topRight', 'bottomLeft', 'bottomCenter', 'bottomRight'] as const;
const LAYOUTS = ['compact', 'comfortable', 'spacious', 'minimal'] as const;
const FONT_SIZES = [
  ['small', 'font_size_small'],
  ['medium', 'font_size_medium'],
  ['large', 'font_size_large'],
  ['extraLarge', 'font_size_extra_large'],
] as const;

export const FONT_SAVE_DELAY_MS = 300;

export function shownLayout(layout: string): string {
  return (LAYOUTS as readonly string[]).includes(layout) ? layout : 'comfortable';
}

function Row(props: { label: string; children: ReactNode; htmlFor?: string }): ReactElement {
  return <SettingRow {...props} className="py-1.5" />;
}

export function UserPreferencesForm({ openExternal }: { openExternal: LinkOpener }): ReactElement {
  const { t } = useTranslation('settings');
  const preferences = useUserPreferencesStore((state) => state.preferences);
  const loading = useUserPreferencesStore((state) => state.loading);
  const updatePreferences = useUserPreferencesStore((state) => state.updatePreferences);
  const refreshFonts = useCustomFontStore((state) => state.refresh);
  const [form, setForm] = useState<UserPreferences>(() => structuredClone(preferences));
  const fontTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => setForm(structuredClone(preferences)), [preferences]);
  useEffect(() => () => clearTimeout(fontTimer.current), []);

  const save = (next: UserPreferences): void => {
    updatePreferences(next).catch((error: unknown) => {
      logger.error('保存用户偏好失败:', error);
      showMessage.error(`${t('preferences_save_failed')}: ${userErrorText(error)}`);
    });
  };

  const change = <S extends 'notifications' | 'workspace' | 'accessibility'>(
    section: S,
    patch: Partial<UserPreferences[S]>,
  ): void => {
    const next = { ...form, [section]: { ...form[section], ...patch } } as UserPreferences;
    setForm(next);
    save(next);
  };

  const chooseFont = (family: string): void => {
    const next = { ...form, accessibility: { ...form.accessibility, font_family: family } };
    setForm(next);
    clearTimeout(fontTimer.current);
    fontTimer.current = setTimeout(() => save(next), FONT_SAVE_DELAY_MS);
  };

  if (loading) return <div className="p-4 text-sm text-muted-foreground">{t('loading_text')}</div>;

  const toggle = <S extends 'notifications' | 'workspace' | 'accessibility'>(
    section: S,
    key: keyof UserPreferences[S] & string,
    label: string,
  ): ReactElement => (
    <Row label={t(label)} htmlFor={`pref-${key}`}>
      <Switch
        id={`pref-${key}`}
        data-testid={`pref-${key}`}
        checked={Boolean(form[section][key])}
        onCheckedChange={(value) => change(section, { [key]: value } as Partial<UserPreferences[S]>)}
      />
    </Row>
  );

  const choice = (
    value: string,
    values: readonly (readonly [string, string])[],
    onChange: (value: string) => void,
    testId: string,
  ): ReactElement => (
    <ChoiceList
      value={value}
      onChange={onChange}
      choices={values.map(([option, label]) => ({ value: option, label: t(label) }))}
      className="h-7 w-48"
      testId={testId}
    />
  );

  return (
    <div className="space-y-4" data-testid="user-preferences-form">
      <TitledCard title={t('notification_settings_title')} contentClassName="divide-y">
        {toggle('notifications', 'enabled', 'notifications_enabled')}
        {toggle('notifications', 'desktop', 'notifications_desktop')}
        {toggle('notifications', 'sound', 'notifications_sound')}
        <Row label={t('notification_position')}>
          {choice(
            form.notifications.position,
            POSITIONS.map((position) => [position, `position_${position}`] as const),
            (position) => change('notifications', { position }),
            'pref-position',
          )}
        </Row>
        {toggle('notifications', 'query_completion', 'notifications_query_completion')}
        {toggle('notifications', 'connection_status', 'notifications_connection_status')}
      </TitledCard>

      <TitledCard title={t('workspace_settings_title')} contentClassName="divide-y">
        <Row label={t('workspace_layout')}>
          {choice(
            shownLayout(form.workspace.layout),
            LAYOUTS.map((layout) => [layout, `layout_${layout}`] as const),
            (layout) => change('workspace', { layout }),
            'pref-layout',
          )}
        </Row>
        {toggle('workspace', 'restore_tabs_on_startup', 'restore_tabs_on_startup')}
      </TitledCard>

      <TitledCard title={t('accessibility_settings_title')} contentClassName="divide-y">
        {toggle('accessibility', 'high_contrast', 'high_contrast')}
        {toggle('accessibility', 'reduced_motion', 'reduced_motion')}
        <Row label={t('font_size')}>
          {choice(
            form.accessibility.font_size,
            FONT_SIZES,
            (size) => change('accessibility', { font_size: size }),
            'pref-font-size',
          )}
        </Row>
        <Row label={t('font_family')}>
          <FontFamilySelect value={form.accessibility.font_family} onValueChange={chooseFont} />
        </Row>
      </TitledCard>

      <CustomFontImport
        openExternal={openExternal}
        onFontImported={() => {
          void refreshFonts();
          showMessage.success(t('custom_fonts_ready'));
        }}
      />
    </div>
  );
}
