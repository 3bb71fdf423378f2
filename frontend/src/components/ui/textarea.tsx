import { type TextareaHTMLAttributes, forwardRef } from 'react';

import { cn } from '@core';

export type TextareaProps = TextareaHTMLAttributes<HTMLTextAreaElement>;

// Paste is the engine's own, as in `Input`: it works in every window and in browser mode.
export const Textarea = forwardRef<HTMLTextAreaElement, TextareaProps>(({ className, ...props }, ref) => (
  <textarea
    ref={ref}
    className={cn(
      'flex min-h-[80px] w-full rounded-md border border-input bg-background px-2 py-1.5 text-sm placeholder:text-muted-foreground focus-visible:border-primary focus-visible:outline-none focus-visible:ring-1 focus-visible:ring-primary/20 disabled:cursor-not-allowed disabled:opacity-50',
      className,
    )}
    {...props}
  />
));
Textarea.displayName = 'Textarea';
