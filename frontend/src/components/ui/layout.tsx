import { ChevronLeft, ChevronRight } from 'lucide-react';
import { type HTMLAttributes, type ReactNode, forwardRef } from 'react';

import { cn } from '@core';

export interface LayoutProps extends HTMLAttributes<HTMLDivElement> {
  hasSider?: boolean;
}

export const Layout = forwardRef<HTMLDivElement, LayoutProps>(({ hasSider, className, ...props }, ref) => (
  <div ref={ref} className={cn('flex min-h-screen', hasSider ? 'flex-row' : 'flex-col', className)} {...props} />
));
Layout.displayName = 'Layout';

export const Header = forwardRef<HTMLElement, HTMLAttributes<HTMLElement>>(({ className, ...props }, ref) => (
  <header ref={ref} className={cn('flex shrink-0 items-center border-b bg-background px-3', className)} {...props} />
));
Header.displayName = 'Header';

export interface SiderProps extends HTMLAttributes<HTMLElement> {
  width?: number;
  collapsedWidth?: number;
  collapsed?: boolean;
  collapsible?: boolean;
  onCollapse?: (collapsed: boolean) => void;
  trigger?: ReactNode;
}

export const Sider = forwardRef<HTMLElement, SiderProps>(
  (
    {
      width = 200,
      collapsedWidth = 80,
      collapsed = false,
      collapsible,
      onCollapse,
      trigger,
      className,
      style,
      children,
      ...props
    },
    ref,
  ) => (
    <aside
      ref={ref}
      className={cn('flex shrink-0 flex-col border-r bg-background transition-[width]', className)}
      style={{ width: collapsed ? collapsedWidth : width, ...style }}
      {...props}
    >
      <div className="min-h-0 flex-1 overflow-auto">{children}</div>
      {collapsible && (
        <button
          type="button"
          className="flex h-8 items-center justify-center border-t text-muted-foreground hover:bg-accent"
          onClick={() => onCollapse?.(!collapsed)}
        >
          {trigger ?? (collapsed ? <ChevronRight className="h-4 w-4" /> : <ChevronLeft className="h-4 w-4" />)}
        </button>
      )}
    </aside>
  ),
);
Sider.displayName = 'Sider';

export const Content = forwardRef<HTMLElement, HTMLAttributes<HTMLElement>>(({ className, ...props }, ref) => (
  <main ref={ref} className={cn('min-h-0 flex-1 overflow-auto', className)} {...props} />
));
Content.displayName = 'Content';

export const Footer = forwardRef<HTMLElement, HTMLAttributes<HTMLElement>>(({ className, ...props }, ref) => (
  <footer ref={ref} className={cn('flex h-[22px] shrink-0 items-center border-t px-2 text-xs', className)} {...props} />
));
Footer.displayName = 'Footer';
