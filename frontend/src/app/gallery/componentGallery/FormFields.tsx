// The labelled form controls, and two switches bound to stored preferences, so that the tests can
// change them and find them kept across a restart.
import type { ReactElement } from 'react';

import {
  Checkbox,
  Input,
  Label,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Switch,
} from '@components';
import { useUserPreferencesStore } from '@core';
import { useTranslation } from '@i18n';

function PreferenceSwitches(): ReactElement {
  const preferences = useUserPreferencesStore((state) => state.preferences);
  const updateAccessibility = useUserPreferencesStore((state) => state.updateAccessibility);
  const updateNotifications = useUserPreferencesStore((state) => state.updateNotifications);
  return (
    <>
      <div className="flex items-center gap-2">
        <Switch
          id="pref-reduced-motion"
          data-testid="pref-reduced-motion"
          checked={preferences.accessibility.reduced_motion}
          onCheckedChange={(checked) => void updateAccessibility({ reduced_motion: checked })}
        />
        <Label htmlFor="pref-reduced-motion">reduced_motion</Label>
      </div>
      <div className="flex items-center gap-2">
        <Switch
          id="pref-sound"
          data-testid="pref-sound"
          checked={preferences.notifications.sound}
          onCheckedChange={(checked) => void updateNotifications({ sound: checked })}
        />
        <Label htmlFor="pref-sound">sound</Label>
      </div>
    </>
  );
}

export function FormFields(): ReactElement {
  const { t } = useTranslation('common');
  return (
    <section className="grid grid-cols-2 gap-4">
      <div className="flex flex-col gap-2">
        <Label htmlFor="gallery-input">{t('search')}</Label>
        <Input id="gallery-input" placeholder={t('search')} />
      </div>
      <div className="flex flex-col gap-2">
        <Label>{t('apply')}</Label>
        <Select defaultValue="a">
          <SelectTrigger aria-label={t('apply')}>
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            <SelectItem value="a">InfluxDB</SelectItem>
            <SelectItem value="b">IoTDB</SelectItem>
            <SelectItem value="c">S3</SelectItem>
          </SelectContent>
        </Select>
      </div>
      <div className="flex items-center gap-2">
        <Checkbox id="gallery-check" defaultChecked />
        <Label htmlFor="gallery-check">{t('confirm')}</Label>
      </div>
      <div className="flex items-center gap-2">
        <Switch id="gallery-switch" defaultChecked />
        <Label htmlFor="gallery-switch">{t('yes')}</Label>
      </div>
      <PreferenceSwitches />
    </section>
  );
}
