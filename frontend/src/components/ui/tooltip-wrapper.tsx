import { type ReactElement, type ReactNode, useState } from 'react';

import { Tooltip, TooltipContent, TooltipTrigger } from './tooltip';

export interface TooltipWrapperProps {
  title?: ReactNode;
  placement?: 'top' | 'bottom' | 'left' | 'right';
  /** "focus" and "click" open without delay. */
  trigger?: 'hover' | 'focus' | 'click';
  open?: boolean;
  onOpenChange?: (open: boolean) => void;
  children: ReactElement;
}

/** A tooltip around one element; without a title the element alone. */
export function TooltipWrapper({
  title,
  placement = 'top',
  trigger = 'hover',
  open,
  onOpenChange,
  children,
}: TooltipWrapperProps) {
  const [own, setOwn] = useState(false);
  if (title === undefined || title === null || title === '') return children;
  const controlled = open !== undefined;
  const shown = controlled ? open : own;
  const change = (next: boolean): void => {
    if (!controlled) setOwn(next);
    onOpenChange?.(next);
  };
  const eager = trigger !== 'hover';
  return (
    <Tooltip delayDuration={eager ? 0 : undefined} open={eager || controlled ? shown : undefined} onOpenChange={change}>
      <TooltipTrigger
        asChild
        onClick={trigger === 'click' ? () => change(!shown) : undefined}
        onFocus={trigger === 'focus' ? () => change(true) : undefined}
        onBlur={trigger === 'focus' ? () => change(false) : undefined}
      >
        {children}
      </TooltipTrigger>
      <TooltipContent side={placement}>{title}</TooltipContent>
    </Tooltip>
  );
}
