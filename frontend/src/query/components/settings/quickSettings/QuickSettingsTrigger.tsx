// The toolbar button of the quick settings, with the count of statement kinds let through.
import * as Popover from '@radix-ui/react-popover';
import { Shield } from 'lucide-react';
import type { ReactElement } from 'react';

import { Badge, Button } from '@components';
import { useTranslation } from '@i18n';

export function QuickSettingsTrigger({ enabledCount }: { enabledCount: number }): ReactElement {
  const { t } = useTranslation('query');
  return (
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
  );
}
