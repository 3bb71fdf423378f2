// The drop-down's open state and highlighted row, moved and chosen with the keyboard. Only the
// opening and the keys bring a row into view: a row highlighted under the pointer stays where it is.
import { useEffect, useState, type KeyboardEvent } from 'react';

import type { FontOption } from '../../utils/fontList';

export function useFontListKeys(options: FontOption[], value: string, onValueChange: (value: string) => void) {
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const [reveal, setReveal] = useState<{ at: number } | null>(null);

  useEffect(() => {
    if (!open) return;
    const at = Math.max(
      0,
      options.findIndex((option) => option.key === value),
    );
    setHighlight(at);
    setReveal({ at });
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
      const at = (highlight + step + options.length) % options.length;
      setHighlight(at);
      setReveal({ at });
    } else if (event.key === 'Enter') {
      event.preventDefault();
      const option = options[highlight];
      if (option) choose(option);
    }
  };
  return { open, setOpen, highlight, setHighlight, reveal, choose, onKeyDown };
}
