// The drop-down's open state and highlighted row, moved and chosen with the keyboard.
import { useEffect, useState, type KeyboardEvent } from 'react';

import type { FontOption } from '../../utils/fontList';

export function useFontListKeys(options: FontOption[], value: string, onValueChange: (value: string) => void) {
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);

  useEffect(() => {
    if (open)
      setHighlight(
        Math.max(
          0,
          options.findIndex((option) => option.key === value),
        ),
      );
  }, [open, options, value]);

  const choose = (option: FontOption): void => {
    onValueChange(option.key);
    setOpen(false);
  };

  const onKeyDown = (event: KeyboardEvent): void => {
    if (!open) {
      if (event.key === 'Enter' || event.key === 'ArrowDown' || event.key === ' ') {
        event.preventDefault();
        setOpen(true);
      }
      return;
    }
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const step = event.key === 'ArrowDown' ? 1 : -1;
      setHighlight((at) => (at + step + options.length) % options.length);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      const option = options[highlight];
      if (option) choose(option);
    }
  };
  return { open, setOpen, highlight, setHighlight, choose, onKeyDown };
}
