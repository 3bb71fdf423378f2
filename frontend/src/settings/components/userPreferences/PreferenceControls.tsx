// A preference's row: a switch for a yes-or-no preference, a list for one of a few values.
import type { ReactElement, ReactNode } from 'react';

import { ChoiceList, SettingRow, Switch } from '@components';
import type { UserPreferences } from '@core';
import { useTranslation } from '@i18n';

import type { ChangePreferences, PreferenceSection } from './usePreferencesForm';

export function Row(props: { label: string; children: ReactNode; htmlFor?: string }): ReactElement {
  return <SettingRow {...props} className="py-1.5" />;
}

export function PreferenceToggle<S extends PreferenceSection>({
  form,
  change,
  section,
  field,
  label,
}: {
  form: UserPreferences;
  change: ChangePreferences;
  section: S;
  field: keyof UserPreferences[S] & string;
  label: string;
}): ReactElement {
  const { t } = useTranslation('settings');
  return (
    <Row label={t(label)} htmlFor={`pref-${field}`}>
      <Switch
        id={`pref-${field}`}
        data-testid={`pref-${field}`}
        checked={Boolean(form[section][field])}
        onCheckedChange={(value) => change(section, { [field]: value } as Partial<UserPreferences[S]>)}
      />
    </Row>
  );
}

export function PreferenceChoice({
  value,
  values,
  onChange,
  testId,
}: {
  value: string;
  values: readonly (readonly [string, string])[];
  onChange: (value: string) => void;
  testId: string;
}): ReactElement {
  const { t } = useTranslation('settings');
  return (
    <ChoiceList
      value={value}
      onChange={onChange}
      choices={values.map(([option, label]) => ({ value: option, label: t(label) }))}
      className="h-7 w-48"
      testId={testId}
    />
  );
}
