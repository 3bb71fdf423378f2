import { Children, Fragment, type ReactNode, isValidElement } from 'react';

import { cn } from '@core';

export interface SpaceProps {
  direction?: 'horizontal' | 'vertical';
  size?: 'small' | 'middle' | 'large' | number;
  align?: 'start' | 'end' | 'center' | 'baseline';
  wrap?: boolean;
  split?: ReactNode;
  className?: string;
  children?: ReactNode;
}

const GAPS = { small: 8, middle: 16, large: 32 } as const;

/** Items with even gaps; empty children are dropped and nothing is drawn without any. */
export function Space({
  direction = 'horizontal',
  size = 'small',
  align = 'center',
  wrap,
  split,
  className,
  children,
}: SpaceProps) {
  // toArray already drops null, undefined and booleans.
  const items = Children.toArray(children).filter((child) => child !== '');
  if (items.length === 0) return null;
  const gap = typeof size === 'number' ? size : GAPS[size];
  return (
    <div
      className={cn(
        'inline-flex',
        direction === 'vertical' ? 'flex-col' : 'flex-row',
        { start: 'items-start', end: 'items-end', center: 'items-center', baseline: 'items-baseline' }[align],
        wrap && direction === 'horizontal' && 'flex-wrap',
        className,
      )}
      style={{ gap }}
    >
      {items.map((item, index) => (
        <Fragment key={isValidElement(item) && item.key !== null ? item.key : index}>
          {index > 0 && split}
          {item}
        </Fragment>
      ))}
    </div>
  );
}
