import type { ReactElement } from 'react';

import { Label } from '@components';

export function Row({ label, children }: { label: string; children: ReactElement }): ReactElement {
  return (
    <div className="flex items-center justify-between gap-3 py-1 text-sm">
      <Label className="font-normal">{label}</Label>
      {children}
    </div>
  );
}

export const ignore = (): void => undefined;
