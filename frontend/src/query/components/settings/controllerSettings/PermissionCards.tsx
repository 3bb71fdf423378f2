// The warning above the permissions, and the switches of which statements run and which ask first.
import { AlertTriangle } from 'lucide-react';
import type { ReactElement } from 'react';

import { Badge, Card, CardContent, CardHeader, CardTitle, Label, Switch } from '@components';
import { useTranslation } from '@i18n';

import type { ControllerSettings } from '../../../hooks/useControllerSettings';
import type { SettingsForm } from './useSettingsForm';

export function SecurityWarning(): ReactElement {
  const { t } = useTranslation('query');
  return (
    <div className="flex gap-2 rounded-md border border-amber-500/40 bg-amber-500/10 p-3 text-sm">
      <AlertTriangle className="h-4 w-4 shrink-0 text-amber-600" />
      <div>
        <div className="font-medium">{t('controller_settings.security_warning')}</div>
        <div className="text-muted-foreground">{t('controller_settings.security_warning_message')}</div>
      </div>
    </div>
  );
}

function PermissionSwitch({
  form,
  setting,
  disabled = false,
}: {
  form: SettingsForm;
  setting: keyof ControllerSettings;
  disabled?: boolean;
}): ReactElement {
  const { t } = useTranslation('query');
  const on = form.settings.controller[setting];
  return (
    <div className="flex items-center justify-between py-1.5">
      <Label className="flex items-center gap-2 font-normal">
        {t(`controller_settings.${setting}`)}{' '}
        <Badge variant={on ? 'destructive' : 'secondary'}>
          {on ? t('controller_settings.enabled') : t('controller_settings.disabled')}
        </Badge>
      </Label>
      <Switch
        checked={on}
        disabled={form.locked || disabled}
        onCheckedChange={(value) => form.save({ [setting]: value })}
        data-testid={`form-${setting}`}
      />
    </div>
  );
}

export function StatementPermissionsCard({ form }: { form: SettingsForm }): ReactElement {
  const { t } = useTranslation('query');
  return (
    <Card>
      <CardHeader className="pb-2">
        <CardTitle className="text-sm">{t('controller_settings.statement_permissions')}</CardTitle>
      </CardHeader>
      <CardContent>
        <PermissionSwitch form={form} setting="allow_delete_statements" />
        <PermissionSwitch form={form} setting="allow_drop_statements" />
        <PermissionSwitch form={form} setting="allow_dangerous_operations" />
      </CardContent>
    </Card>
  );
}

/** A confirmation matters only while its statements may run at all. */
export function ConfirmationCard({ form }: { form: SettingsForm }): ReactElement {
  const { t } = useTranslation('query');
  const { controller } = form.settings;
  return (
    <Card>
      <CardHeader className="pb-2">
        <CardTitle className="text-sm">{t('controller_settings.security_confirmation')}</CardTitle>
      </CardHeader>
      <CardContent>
        <PermissionSwitch
          form={form}
          setting="require_confirmation_for_delete"
          disabled={!controller.allow_delete_statements}
        />
        <PermissionSwitch
          form={form}
          setting="require_confirmation_for_drop"
          disabled={!controller.allow_drop_statements}
        />
      </CardContent>
    </Card>
  );
}
