import type { ReactElement } from 'react';

import { Tooltip, TooltipContent, TooltipTrigger } from '@components';

export function WithTooltip({ text, children }: { text: string; children: ReactElement }): ReactElement {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <span className="inline-flex">{children}</span>
      </TooltipTrigger>
      <TooltipContent>{text}</TooltipContent>
    </Tooltip>
  );
}
