import { Loader2 } from 'lucide-react';
import type { ReactNode } from 'react';

import { cn } from '@core';

export interface SpinProps {
  spinning?: boolean;
  size?: 'small' | 'default' | 'large';
  tip?: ReactNode;
  indicator?: ReactNode;
  className?: string;
  children?: ReactNode;
}

const SIZES = { small: 'h-3 w-3', default: 'h-4 w-4', large: 'h-6 w-6' } as const;

export function Spin({ spinning = false, size = 'default', tip, indicator, className, children }: SpinProps) {
  const spinner = (
    <div className="flex flex-col items-center gap-1" role="status" aria-busy="true">
      {indicator ?? <Loader2 className={cn('animate-spin text-primary', SIZES[size])} />}
      {tip && <div className="text-xs text-muted-foreground">{tip}</div>}
    </div>
  );
  if (children === undefined) return <div className={className}>{spinner}</div>;
  return (
    <div className={cn('relative', className)}>
      {children}
      {spinning && (
        <div className="absolute inset-0 z-10 flex items-center justify-center bg-background/80 backdrop-blur-sm">
          {spinner}
        </div>
      )}
    </div>
  );
}
