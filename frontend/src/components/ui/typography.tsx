import { Copy } from 'lucide-react';
import { type HTMLAttributes, type ReactNode, createElement, forwardRef } from 'react';

import { cn, writeToClipboard } from '@core';

type Variant = 'default' | 'muted' | 'destructive' | 'success' | 'warning';
const VARIANT: Readonly<Record<Variant, string>> = {
  default: '',
  muted: 'text-muted-foreground',
  destructive: 'text-destructive',
  success: 'text-success',
  warning: 'text-warning',
};
const LEVEL: Readonly<Record<number, string>> = {
  1: 'text-4xl font-extrabold tracking-tight lg:text-5xl',
  2: 'border-b pb-2 text-3xl font-semibold tracking-tight',
  3: 'text-2xl font-semibold tracking-tight',
  4: 'text-xl font-semibold tracking-tight',
  5: 'text-lg font-semibold',
  6: 'text-base font-semibold',
};

export interface HeadingProps extends HTMLAttributes<HTMLHeadingElement> {
  level?: 1 | 2 | 3 | 4 | 5 | 6;
  variant?: Variant;
}

export const Heading = forwardRef<HTMLHeadingElement, HeadingProps>(
  ({ level = 1, variant = 'default', className, ...props }, ref) =>
    createElement(`h${level}`, { ref, className: cn(LEVEL[level], VARIANT[variant], className), ...props }),
);
Heading.displayName = 'Heading';
export const Title = Heading;
export const H1 = (props: Omit<HeadingProps, 'level'>) => <Heading level={1} {...props} />;
export const H2 = (props: Omit<HeadingProps, 'level'>) => <Heading level={2} {...props} />;
export const H3 = (props: Omit<HeadingProps, 'level'>) => <Heading level={3} {...props} />;
export const H4 = (props: Omit<HeadingProps, 'level'>) => <Heading level={4} {...props} />;
export const H5 = (props: Omit<HeadingProps, 'level'>) => <Heading level={5} {...props} />;
export const H6 = (props: Omit<HeadingProps, 'level'>) => <Heading level={6} {...props} />;

export interface TextProps extends HTMLAttributes<HTMLSpanElement> {
  variant?: Variant;
  type?: 'secondary' | 'danger' | 'success' | 'warning';
  size?: 'xs' | 'sm' | 'base' | 'lg' | 'xl';
  weight?: 'normal' | 'medium' | 'semibold' | 'bold';
  code?: boolean;
  kbd?: boolean;
  mark?: boolean;
  strong?: boolean;
  italic?: boolean;
  underline?: boolean;
  delete?: boolean;
}

function textVariant(variant?: Variant, type?: TextProps['type']): Variant {
  if (type === 'secondary') return 'muted';
  if (type === 'danger') return 'destructive';
  if (type) return type;
  return variant ?? 'default';
}

export const Text = forwardRef<HTMLSpanElement, TextProps>(
  (
    {
      variant,
      type,
      size = 'sm',
      weight = 'normal',
      code,
      kbd,
      mark,
      strong,
      italic,
      underline,
      delete: del,
      className,
      ...props
    },
    ref,
  ) => (
    <span
      ref={ref}
      className={cn(
        `text-${size}`,
        { normal: 'font-normal', medium: 'font-medium', semibold: 'font-semibold', bold: 'font-bold' }[weight],
        VARIANT[textVariant(variant, type)],
        code && 'rounded bg-muted px-1 font-mono',
        kbd && 'rounded border border-b-2 bg-muted px-1 font-mono text-xs',
        mark && 'bg-warning/30',
        strong && 'font-semibold',
        italic && 'italic',
        underline && 'underline',
        del && 'line-through',
        className,
      )}
      {...props}
    />
  ),
);
Text.displayName = 'Text';

export interface ParagraphProps extends HTMLAttributes<HTMLParagraphElement> {
  size?: 'xs' | 'sm' | 'base' | 'lg';
  variant?: Variant;
}

export const Paragraph = forwardRef<HTMLParagraphElement, ParagraphProps>(
  ({ size = 'base', variant = 'default', className, ...props }, ref) => (
    <p
      ref={ref}
      className={cn(`text-${size} leading-7 [&:not(:first-child)]:mt-6`, VARIANT[variant], className)}
      {...props}
    />
  ),
);
Paragraph.displayName = 'Paragraph';

export interface RichParagraphProps extends Omit<TextProps, 'size' | 'weight'> {
  wrap?: boolean;
  ellipsis?: boolean;
  copyable?: boolean;
  copyLabel?: string;
  children?: ReactNode;
}

export function RichParagraph({
  wrap = true,
  ellipsis,
  copyable,
  copyLabel = 'Copy',
  children,
  className,
  ...rest
}: RichParagraphProps) {
  return (
    <p className={cn('text-sm', !wrap && 'overflow-hidden', ellipsis && 'truncate', className)}>
      <Text {...rest}>{children}</Text>
      {copyable && typeof children === 'string' && (
        <button
          type="button"
          aria-label={copyLabel}
          className="ml-1 inline-flex align-middle text-muted-foreground hover:text-foreground"
          onClick={() => void writeToClipboard(children, { showSuccess: false })}
        >
          <Copy className="h-3.5 w-3.5" />
        </button>
      )}
    </p>
  );
}

export const Lead = ({ className, ...props }: HTMLAttributes<HTMLParagraphElement>) => (
  <p className={cn('text-xl text-muted-foreground', className)} {...props} />
);
export const Large = ({ className, ...props }: HTMLAttributes<HTMLDivElement>) => (
  <div className={cn('text-lg font-semibold', className)} {...props} />
);
export const Small = ({ className, ...props }: HTMLAttributes<HTMLElement>) => (
  <small className={cn('text-sm font-medium leading-none', className)} {...props} />
);
export const Muted = ({ className, ...props }: HTMLAttributes<HTMLParagraphElement>) => (
  <p className={cn('text-sm text-muted-foreground', className)} {...props} />
);
export const CodeBlock = ({ className, ...props }: HTMLAttributes<HTMLPreElement>) => (
  <pre className={cn('overflow-auto rounded-md border bg-muted/50 p-3 font-mono text-xs', className)} {...props} />
);
export const InlineCode = ({ className, ...props }: HTMLAttributes<HTMLElement>) => (
  <code className={cn('rounded bg-muted px-1 py-0.5 font-mono text-xs', className)} {...props} />
);
