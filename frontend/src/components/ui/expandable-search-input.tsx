import { Search } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';

import { cn } from '@core';

import { Button } from './button';
import { Popover, PopoverContent, PopoverTrigger } from './popover';
import { SearchInput } from './search-input';
import { TooltipWrapper } from './tooltip-wrapper';

export interface ExpandableSearchInputProps {
  value: string;
  onChange: (value: string) => void;
  onClear?: () => void;
  placeholder?: string;
  className?: string;
  buttonClassName?: string;
  inputClassName?: string;
  disabled?: boolean;
}

/** A search button that opens the search field; it stays open while a search text is set. */
export function ExpandableSearchInput({
  value,
  onChange,
  onClear,
  placeholder = '搜索...',
  className,
  buttonClassName,
  inputClassName,
  disabled,
}: ExpandableSearchInputProps) {
  const [open, setOpen] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const active = value !== '';
  useEffect(() => {
    if (open) requestAnimationFrame(() => field.current?.focus());
  }, [open]);
  return (
    <Popover open={open || active} onOpenChange={(next) => setOpen(next || active)}>
      <TooltipWrapper title={placeholder}>
        <PopoverTrigger asChild>
          <Button
            variant={active ? 'default' : 'ghost'}
            size="icon-sm"
            disabled={disabled}
            aria-label={placeholder}
            className={cn('relative', buttonClassName)}
          >
            <Search />
            {active && <span className="absolute right-0.5 top-0.5 h-1.5 w-1.5 rounded-full bg-destructive" />}
          </Button>
        </PopoverTrigger>
      </TooltipWrapper>
      <PopoverContent className={cn('w-64 p-1.5', className)} align="start">
        <SearchInput
          ref={field}
          iconSize="sm"
          value={value}
          placeholder={placeholder}
          className={inputClassName}
          disabled={disabled}
          onChange={(event) => onChange(event.target.value)}
          onClear={() => {
            onChange('');
            onClear?.();
            field.current?.focus();
          }}
        />
      </PopoverContent>
    </Popover>
  );
}
