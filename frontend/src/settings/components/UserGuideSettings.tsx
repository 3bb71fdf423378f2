// The "user-guide" page: whether the guide opens at start, and a button that opens it now.
import { BookOpen } from 'lucide-react';
import type { ReactElement } from 'react';

import { Button, Label, Switch, TitledCard } from '@components';
import { showMessage } from '@core';
import { useTranslation } from '@i18n';

export interface GuideHost {
  /** Whether the user asked not to see the guide at start. */
  useDismissed: () => boolean;
  enableAtStart: () => void;
  disableAtStart: () => void;
  open: () => void;
}

export function UserGuideSettings({ guide }: { guide: GuideHost }): ReactElement {
  const { t } = useTranslation('settings');
  const dismissed = guide.useDismissed();

  return (
    <TitledCard title={t('user_guide_title')} headerClassName="pb-3" contentClassName="space-y-4">
      <div className="flex items-center justify-between gap-4">
        <div>
          <Label htmlFor="startup-guide">{t('enable_startup_guide')}</Label>
          <p className="text-xs text-muted-foreground">{t('enable_startup_guide_description')}</p>
        </div>
        <Switch
          id="startup-guide"
          checked={!dismissed}
          data-testid="startup-guide-switch"
          onCheckedChange={(on) => {
            if (on) {
              guide.enableAtStart();
              showMessage.success(t('startup_guide_enabled'));
            } else {
              guide.disableAtStart();
              showMessage.success(t('startup_guide_disabled'));
            }
          }}
        />
      </div>
      <Button variant="outline" onClick={guide.open} data-testid="view-user-guide">
        <BookOpen className="mr-1.5 h-4 w-4" />
        {t('view_user_guide')}
      </Button>
    </TitledCard>
  );
}
