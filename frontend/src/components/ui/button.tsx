import { Slot } from '@radix-ui/react-slot';
import { type VariantProps, cva } from 'class-variance-authority';
import { Loader2, X } from 'lucide-react';
import { type ButtonHTMLAttributes, type ReactElement, forwardRef } from 'react';

import { cn } from '@core';

export const buttonVariants = cva(
  'inline-flex shrink-0 items-center justify-center gap-1.5 whitespace-nowrap rounded-md text-sm font-medium transition-colors duration-100 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-1 focus-visible:ring-offset-background disabled:pointer-events-none disabled:opacity-50 [&_svg]:pointer-events-none [&_svg]:size-4 [&_svg]:shrink-0',
  {
    variants: {
      variant: {
        default: 'bg-primary text-primary-foreground shadow-sm hover:bg-primary/90',
        destructive: 'bg-destructive text-destructive-foreground shadow-sm hover:bg-destructive/90',
        outline: 'border border-input bg-background shadow-sm hover:bg-accent hover:text-accent-foreground',
        secondary: 'bg-secondary text-secondary-foreground shadow-sm hover:bg-secondary/80',
        ghost:
          'hover:bg-accent hover:text-accent-foreground active:bg-accent/80 focus-visible:ring-0 focus-visible:bg-accent/50',
        link: 'text-primary underline-offset-4 hover:underline focus-visible:ring-0',
      },
      size: {
        default: 'h-7 px-3',
        sm: 'h-6 px-2',
        lg: 'h-8 px-4',
        icon: 'h-7 w-7',
        'icon-sm': 'h-6 w-6',
        'icon-lg': 'h-8 w-8',
      },
    },
    defaultVariants: { variant: 'default', size: 'default' },
  },
);

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement>, VariantProps<typeof buttonVariants> {
  /** Renders the single child element with the button's classes instead of a <button>. */
  asChild?: boolean;
  /** Disables the button and shows a spinner before its children. */
  loading?: boolean;
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(
  ({ className, variant, size, asChild = false, loading = false, disabled, type, children, ...props }, ref) => {
    const Component = asChild ? Slot : 'button';
    return (
      <Component
        ref={ref}
        className={cn(buttonVariants({ variant, size }), className)}
        disabled={disabled || loading}
        aria-busy={loading || undefined}
        {...(asChild ? {} : { type: type ?? 'button' })}
        {...props}
      >
        {loading && !asChild ? (
          <>
            <Loader2 className="mr-2 animate-spin" aria-hidden />
            {children}
          </>
        ) : (
          children
        )}
      </Component>
    );
  },
);
Button.displayName = 'Button';

/** A panel's close cross, named by its title. */
export function CloseButton(props: {
  title: string;
  onClose: () => void;
  testId: string;
  className?: string;
}): ReactElement {
  return (
    <Button
      size="icon"
      variant="ghost"
      className={cn('h-7 w-7', props.className)}
      title={props.title}
      onClick={props.onClose}
      data-testid={props.testId}
    >
      <X className="h-4 w-4" />
    </Button>
  );
}
