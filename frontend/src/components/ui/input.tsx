import { type InputHTMLAttributes, forwardRef } from 'react';

import { cn } from '@core';

export type InputProps = InputHTMLAttributes<HTMLInputElement>;

// Paste is the engine's own: it works in every window and in browser mode, where the shell's
// clipboard command is not available.
export const Input = forwardRef<HTMLInputElement, InputProps>(({ className, type, ...props }, ref) => (
  <input
    type={type}
    ref={ref}
    className={cn(
      'flex h-7 w-full rounded-md border border-input bg-background px-2 py-1 text-sm transition-colors duration-100 file:border-0 file:bg-transparent file:text-sm file:font-medium placeholder:text-muted-foreground focus-visible:border-primary focus-visible:outline-none focus-visible:ring-1 focus-visible:ring-primary/20 disabled:cursor-not-allowed disabled:opacity-50',
      className,
    )}
    {...props}
  />
));
Input.displayName = 'Input';
