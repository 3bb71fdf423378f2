import { type VariantProps, cva } from 'class-variance-authority';
import { X } from 'lucide-react';
import { type HTMLAttributes, forwardRef } from 'react';

import { cn } from '@core';

const tagVariants = cva('inline-flex items-center gap-1 rounded-md border px-1.5 py-0.5 text-xs font-medium', {
  variants: {
    variant: {
      default: 'border-transparent bg-primary text-primary-foreground',
      secondary: 'border-transparent bg-secondary text-secondary-foreground',
      destructive: 'border-transparent bg-destructive text-destructive-foreground',
      outline: 'text-foreground',
      success: 'border-transparent bg-success text-success-foreground',
      warning: 'border-transparent bg-warning text-warning-foreground',
      processing: 'border-primary/30 bg-primary/10 text-primary',
    },
  },
  defaultVariants: { variant: 'default' },
});

export interface TagProps extends HTMLAttributes<HTMLSpanElement>, VariantProps<typeof tagVariants> {
  closable?: boolean;
  onClose?: () => void;
  /** Paints background and border in this colour. */
  color?: string;
  closeLabel?: string;
}

export const Tag = forwardRef<HTMLSpanElement, TagProps>(
  ({ className, variant, closable, onClose, color, style, children, closeLabel = 'Close', ...props }, ref) => (
    <span
      ref={ref}
      className={cn(tagVariants({ variant }), color && 'text-primary-foreground', className)}
      style={color ? { backgroundColor: color, borderColor: color, ...style } : style}
      {...props}
    >
      {children}
      {closable && (
        <button
          type="button"
          aria-label={closeLabel}
          onClick={onClose}
          className="rounded-sm opacity-70 hover:opacity-100"
        >
          <X className="h-3 w-3" />
        </button>
      )}
    </span>
  ),
);
Tag.displayName = 'Tag';
