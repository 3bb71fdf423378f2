// The "query" page of the settings dialog: statement permissions, confirmations and lazy loading.
// Every change saves both sections at once; the batch size is clamped when the field is left.
import type { ReactElement } from 'react';

import { FloatPrecisionCard } from './controllerSettings/FloatPrecisionCard';
import { LazyLoadingCard } from './controllerSettings/LazyLoadingCard';
import { ConfirmationCard, SecurityWarning, StatementPermissionsCard } from './controllerSettings/PermissionCards';
import { useSettingsForm } from './controllerSettings/useSettingsForm';

export function ControllerSettingsForm(): ReactElement {
  const form = useSettingsForm();
  return (
    <div className="space-y-4" data-testid="controller-settings-form">
      <SecurityWarning />
      <StatementPermissionsCard form={form} />
      <ConfirmationCard form={form} />
      <LazyLoadingCard form={form} />
      <FloatPrecisionCard />
    </div>
  );
}
