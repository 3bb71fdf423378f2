// The panel beside the right function bar: shows the function chosen there.
import { X } from 'lucide-react';
import { lazy, Suspense } from 'react';

import { Button, Spin } from '@components';
import { cn } from '@core';
import { useTranslation } from '@i18n';
import { NotificationCenterPanel } from '@query';

// Loaded with the first opening of the visualization panel.
const ChartListPanel = lazy(() => import('./ChartListPanel').then((module) => ({ default: module.ChartListPanel })));

export interface RightFunctionPanelProps {
  selectedFunction: string | null;
  onClose(): void;
  className?: string;
}

export function RightFunctionPanel({ selectedFunction, onClose, className }: RightFunctionPanelProps) {
  const { t } = useTranslation('query');
  if (!selectedFunction) return null;
  if (selectedFunction === 'notifications')
    return <NotificationCenterPanel onClose={onClose} className={className ?? ''} />;
  // Functions without a panel here yet get the frame and say so.
  const title = t(`right_panel.${selectedFunction}`);
  return (
    <div className={cn('flex h-full flex-col bg-background', className)} data-testid="right-function-frame">
      <div className="flex shrink-0 items-center border-b px-3 py-2">
        <span className="font-medium">{title}</span>
        <Button
          size="icon"
          variant="ghost"
          className="ml-auto h-7 w-7"
          title={t('toolbar.close_panel')}
          onClick={onClose}
        >
          <X className="h-4 w-4" />
        </Button>
      </div>
      {selectedFunction === 'visualization' ? (
        <div className="h-full min-h-0 flex-1">
          <Suspense fallback={<Spin className="p-6" />}>
            <ChartListPanel />
          </Suspense>
        </div>
      ) : (
        <div className="flex flex-1 items-center justify-center p-6 text-sm text-muted-foreground">
          {t('right_panel.unknown_function')}
        </div>
      )}
    </div>
  );
}
