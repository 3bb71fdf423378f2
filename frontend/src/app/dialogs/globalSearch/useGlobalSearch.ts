// The global search's keyword and finds: a search a moment after the last keystroke, the
// highlighted find, and the focus on the field at every opening.
import { useEffect, useRef, useState } from 'react';

import { logger } from '@core';

import { searchAll } from './searchAll';
import type { GlobalSearchProps, SearchItem } from './searchItems';

export function useGlobalSearch({ isOpen, onNavigate, onOpenSettings }: Omit<GlobalSearchProps, 'onClose'>) {
  const [keyword, setKeyword] = useState('');
  const [items, setItems] = useState<SearchItem[]>([]);
  const [searching, setSearching] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!isOpen) return;
    const timer = setTimeout(() => input.current?.focus(), 100);
    return () => clearTimeout(timer);
  }, [isOpen]);

  useEffect(() => {
    if (keyword.trim() === '') {
      setItems([]);
      return;
    }
    let cancelled = false;
    const timer = setTimeout(() => {
      setSearching(true);
      searchAll(keyword, onNavigate, onOpenSettings)
        .then((found) => {
          if (!cancelled) {
            setItems(found);
            setHighlight(0);
          }
        })
        .catch((error: unknown) => logger.error('搜索失败:', error))
        .finally(() => !cancelled && setSearching(false));
    }, 300);
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, [keyword, onNavigate, onOpenSettings]);

  return { keyword, setKeyword, items, setItems, searching, highlight, setHighlight, input };
}
