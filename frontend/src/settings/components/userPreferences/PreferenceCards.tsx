// The preferences page's cards: notifications, workspace, accessibility with the interface font.
import type { ReactElement } from 'react';

import { TitledCard } from '@components';
import type { UserPreferences } from '@core';
import { useTranslation } from '@i18n';

import { FontFamilySelect } from '../FontFamilySelect';
import { PreferenceChoice, PreferenceToggle, Row } from './PreferenceControls';
import type { ChangePreferences } from './usePreferencesForm';

const POSITIONS = ['topLeft', 'topCenter', 'topRight', 'bottomLeft', 'bottomCenter', 'bottomRight'] as const;
const LAYOUTS = ['compact', 'comfortable', 'spacious', 'minimal'] as const;
const FONT_SIZES = [
  ['small', 'font_size_small'],
  ['medium', 'font_size_medium'],
  ['large', 'font_size_large'],
  ['extraLarge', 'font_size_extra_large'],
] as const;

export function shownLayout(layout: string): string {
  return (LAYOUTS as readonly string[]).includes(layout) ? layout : 'comfortable';
}

interface CardProps {
  form: UserPreferences;
  change: ChangePreferences;
}

export function NotificationCard({ form, change }: CardProps): ReactElement {
  const { t } = useTranslation('settings');
  const toggle = (field: keyof UserPreferences['notifications'] & string, label: string): ReactElement => (
    <PreferenceToggle form={form} change={change} section="notifications" field={field} label={label} />
  );
  return (
    <TitledCard title={t('notification_settings_title')} contentClassName="divide-y">
      {toggle('enabled', 'notifications_enabled')}
      {toggle('desktop', 'notifications_desktop')}
      {toggle('sound', 'notifications_sound')}
      <Row label={t('notification_position')}>
        <PreferenceChoice
          value={form.notifications.position}
          values={POSITIONS.map((position) => [position, `position_${position}`] as const)}
          onChange={(position) => change('notifications', { position })}
          testId="pref-position"
        />
      </Row>
      {toggle('query_completion', 'notifications_query_completion')}
      {toggle('connection_status', 'notifications_connection_status')}
    </TitledCard>
  );
}

export function WorkspaceCard({ form, change }: CardProps): ReactElement {
  const { t } = useTranslation('settings');
  return (
    <TitledCard title={t('workspace_settings_title')} contentClassName="divide-y">
      <Row label={t('workspace_layout')}>
        <PreferenceChoice
          value={shownLayout(form.workspace.layout)}
          values={LAYOUTS.map((layout) => [layout, `layout_${layout}`] as const)}
          onChange={(layout) => change('workspace', { layout })}
          testId="pref-layout"
        />
      </Row>
      <PreferenceToggle
        form={form}
        change={change}
        section="workspace"
        field="restore_tabs_on_startup"
        label="restore_tabs_on_startup"
      />
    </TitledCard>
  );
}

export function AccessibilityCard({
  form,
  change,
  chooseFont,
}: CardProps & { chooseFont(family: string): void }): ReactElement {
  const { t } = useTranslation('settings');
  return (
    <TitledCard title={t('accessibility_settings_title')} contentClassName="divide-y">
      <PreferenceToggle
        form={form}
        change={change}
        section="accessibility"
        field="high_contrast"
        label="high_contrast"
      />
      <PreferenceToggle
        form={form}
        change={change}
        section="accessibility"
        field="reduced_motion"
        label="reduced_motion"
      />
      <Row label={t('font_size')}>
        <PreferenceChoice
          value={form.accessibility.font_size}
          values={FONT_SIZES}
          onChange={(size) => change('accessibility', { font_size: size })}
          testId="pref-font-size"
        />
      </Row>
      <Row label={t('font_family')}>
        <FontFamilySelect value={form.accessibility.font_family} onValueChange={chooseFont} />
      </Row>
    </TitledCard>
  );
}
