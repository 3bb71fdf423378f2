import { Search, X } from 'lucide-react';
import { type InputHTMLAttributes, forwardRef } from 'react';

import { cn } from '@core';

export interface SearchInputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'size'> {
  onClear?: () => void;
  showClearButton?: boolean;
  iconSize?: 'sm' | 'md';
  clearLabel?: string;
}

export const SearchInput = forwardRef<HTMLInputElement, SearchInputProps>(
  ({ className, value, onClear, showClearButton = true, iconSize = 'md', clearLabel = 'Clear', ...props }, ref) => {
    const small = iconSize === 'sm';
    const clearable = showClearButton && !!onClear && value !== undefined && value !== null && String(value) !== '';
    return (
      <div className="relative h-fit w-full self-start">
        <Search
          aria-hidden
          className={cn(
            'pointer-events-none absolute top-1/2 -translate-y-1/2 text-muted-foreground',
            small ? 'left-2.5 h-3.5 w-3.5' : 'left-3 h-4 w-4',
          )}
        />
        <input
          ref={ref}
          type="search"
          value={value}
          className={cn(
            'flex w-full rounded-md border border-input bg-background text-sm placeholder:text-muted-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2 focus-visible:ring-offset-background disabled:cursor-not-allowed disabled:opacity-50 [&::-webkit-search-cancel-button]:hidden',
            small ? 'h-6 pl-8' : 'h-7 pl-10',
            clearable ? (small ? 'pr-8' : 'pr-10') : 'pr-3',
            className,
          )}
          {...props}
        />
        {clearable && (
          <button
            type="button"
            tabIndex={-1}
            aria-label={clearLabel}
            onClick={onClear}
            className={cn(
              'absolute top-1/2 -translate-y-1/2 rounded-sm text-muted-foreground hover:text-foreground',
              small ? 'right-2' : 'right-3',
            )}
          >
            <X className="h-3.5 w-3.5" />
          </button>
        )}
      </div>
    );
  },
);
SearchInput.displayName = 'SearchInput';
