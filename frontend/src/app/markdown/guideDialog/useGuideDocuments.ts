// The guide's documents in the page's language, loaded at every opening, and the one shown.
import { useEffect, useRef, useState } from 'react';

import { logger } from '@core';
import { useTranslation } from '@i18n';

import { loadUserGuideDocuments, type GuideDocument } from '../userGuide';

export const WIDE = 768;

export function useGuideDocuments(isOpen: boolean) {
  const { language, ready } = useTranslation('userGuide');
  const [documents, setDocuments] = useState<GuideDocument[]>([]);
  const [current, setCurrent] = useState(0);
  const [loading, setLoading] = useState(false);
  const [navOpen, setNavOpen] = useState(() => typeof window === 'undefined' || window.innerWidth >= WIDE);
  const body = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!isOpen || !ready) return;
    let cancelled = false;
    setLoading(true);
    setDocuments([]);
    // Every opening starts at the first document.
    setCurrent(0);
    setNavOpen(window.innerWidth >= WIDE);
    loadUserGuideDocuments(language)
      .then((list) => {
        if (!cancelled) setDocuments(list);
      })
      .catch((error: unknown) => logger.error('Failed to load user guide documents:', error))
      .finally(() => {
        if (cancelled) return;
        setLoading(false);
        setTimeout(() => body.current?.scrollTo({ top: 0, behavior: 'smooth' }), 200);
      });
    return () => {
      cancelled = true;
    };
  }, [isOpen, ready, language]);

  useEffect(() => {
    const timer = setTimeout(() => body.current?.scrollTo({ top: 0 }), 100);
    return () => clearTimeout(timer);
  }, [current]);

  return { documents, current, setCurrent, loading, navOpen, setNavOpen, body };
}
