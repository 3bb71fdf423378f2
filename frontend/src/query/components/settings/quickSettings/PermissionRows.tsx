// The switches for the statement kinds let through and the confirmations asked before them.
import type { ReactElement } from 'react';

import { Switch } from '@components';
import { useTranslation } from '@i18n';

import type { ControllerSettings } from '../../../hooks/useControllerSettings';
import { ignore, Row } from './Row';

export function PermissionRows({
  controller,
  locked,
  update,
}: {
  controller: ControllerSettings;
  locked: boolean;
  update(changes: Partial<ControllerSettings>): Promise<unknown>;
}): ReactElement {
  const { t } = useTranslation('query');
  return (
    <>
      <div className="text-xs font-medium text-muted-foreground">{t('quick_settings_panel.statement_permissions')}</div>
      <Row label={t('quick_settings_panel.delete_statement')}>
        <Switch
          data-testid="switch-allow-delete"
          checked={controller.allow_delete_statements}
          disabled={locked}
          onCheckedChange={(value) => void update({ allow_delete_statements: value }).catch(ignore)}
        />
      </Row>
      <Row label={t('quick_settings_panel.drop_statement')}>
        <Switch
          data-testid="switch-allow-drop"
          checked={controller.allow_drop_statements}
          disabled={locked}
          onCheckedChange={(value) => void update({ allow_drop_statements: value }).catch(ignore)}
        />
      </Row>
      <Row label={t('quick_settings_panel.allow_dangerous_operations')}>
        <Switch
          data-testid="switch-allow-dangerous"
          checked={controller.allow_dangerous_operations}
          disabled={locked}
          onCheckedChange={(value) => void update({ allow_dangerous_operations: value }).catch(ignore)}
        />
      </Row>
      <div className="mt-2 text-xs font-medium text-muted-foreground">{t('quick_settings_panel.security')}</div>
      <Row label={t('quick_settings_panel.confirm_delete')}>
        <Switch
          data-testid="switch-confirm-delete"
          checked={controller.require_confirmation_for_delete}
          disabled={locked || !controller.allow_delete_statements}
          onCheckedChange={(value) => void update({ require_confirmation_for_delete: value }).catch(ignore)}
        />
      </Row>
      <Row label={t('quick_settings_panel.confirm_drop')}>
        <Switch
          data-testid="switch-confirm-drop"
          checked={controller.require_confirmation_for_drop}
          disabled={locked || !controller.allow_drop_statements}
          onCheckedChange={(value) => void update({ require_confirmation_for_drop: value }).catch(ignore)}
        />
      </Row>
    </>
  );
}
