import * as ProgressPrimitive from '@radix-ui/react-progress';
import { type ComponentPropsWithoutRef, type ElementRef, forwardRef } from 'react';

import { cn } from '@core';

export interface ProgressProps extends Omit<ComponentPropsWithoutRef<typeof ProgressPrimitive.Root>, 'value'> {
  value?: number | null;
  /** Wins over `value` when both are given. */
  percent?: number | null;
}

/** The shown share, 0 to 100; null when neither value nor percent is given. */
export function progressShare(value?: number | null, percent?: number | null): number | null {
  const chosen = percent ?? value;
  if (chosen === null || chosen === undefined || Number.isNaN(chosen)) return null;
  return Math.min(100, Math.max(0, chosen));
}

export const Progress = forwardRef<ElementRef<typeof ProgressPrimitive.Root>, ProgressProps>(
  ({ className, value, percent, ...props }, ref) => {
    const share = progressShare(value, percent);
    return (
      <ProgressPrimitive.Root
        ref={ref}
        value={share}
        max={100}
        className={cn('relative h-4 w-full overflow-hidden rounded-full bg-secondary', className)}
        {...props}
      >
        {share !== null && (
          <ProgressPrimitive.Indicator
            className="h-full w-full flex-1 bg-primary transition-all"
            style={{ transform: `translateX(-${100 - share}%)` }}
          />
        )}
      </ProgressPrimitive.Root>
    );
  },
);
Progress.displayName = ProgressPrimitive.Root.displayName;
