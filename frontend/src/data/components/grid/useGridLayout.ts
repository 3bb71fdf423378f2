// What the canvas needs from the page around it: a box size in pixels, the theme's colours and the
// page's font, and the element its overlays are drawn into.
import { useEffect, useMemo, useState, type RefObject } from 'react';

import { useUserPreferencesStore } from '@core';
import { getFontSize, getGridFontFamilyStack, useTheme } from '@theme';

import { gridTheme } from '../../utils/gridTheme';

const DEFAULT_GRID_SIZE = { width: 800, height: 600 };

// Overlays of the grid are drawn into this element.
export function useOverlayPortal(): void {
  useEffect(() => {
    if (document.getElementById('portal')) return;
    const portal = document.createElement('div');
    portal.id = 'portal';
    portal.style.cssText = 'position: fixed; left: 0; top: 0; z-index: 9999;';
    document.body.appendChild(portal);
  }, []);
}

/**
 * The grid needs pixel sizes; it follows its box. Unknown until the box has been laid out: the grid
 * then mounts in a task of its own, after the frame that shows the panel around it, and draws once
 * at its real size.
 */
export function useGridSize(
  gridBox: RefObject<HTMLDivElement | null>,
  showsGrid: boolean,
): { width: number; height: number } | null {
  const [size, setSize] = useState<{ width: number; height: number } | null>(null);
  useEffect(() => {
    const box = gridBox.current;
    if (!box) return undefined;
    const measure = (): void => {
      const { width, height } = box.getBoundingClientRect();
      if (height > 0) setSize({ width: Math.floor(width), height: Math.floor(height) });
    };
    // A box that is not laid out (a hidden tab) gets the grid at a default size all the same.
    const timer = setTimeout(() => {
      measure();
      setSize((known) => known ?? DEFAULT_GRID_SIZE);
    }, 100);
    window.addEventListener('resize', measure);
    const observer = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(measure) : null;
    observer?.observe(box);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('resize', measure);
      observer?.disconnect();
    };
  }, [gridBox, showsGrid]);
  return size;
}

/** The canvas draws in the page's font family and size, which it cannot take from the style sheet. */
export function useGridTheme(fontFamily: string | undefined) {
  const { resolvedTheme } = useTheme();
  const [themeVersion, setThemeVersion] = useState(0);
  useEffect(() => {
    const frame = requestAnimationFrame(() => setThemeVersion((version) => version + 1));
    return () => cancelAnimationFrame(frame);
  }, [resolvedTheme]);
  const familyKey = useUserPreferencesStore((state) => state.preferences.accessibility.font_family);
  const sizeKey = useUserPreferencesStore((state) => state.preferences.accessibility.font_size);
  const fontPx = Number.parseInt(getFontSize(sizeKey), 10) || 14;
  const gridFamily = fontFamily ?? getGridFontFamilyStack(familyKey);
  const theme = useMemo(
    () => gridTheme(gridFamily, fontPx),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [themeVersion, gridFamily, fontPx],
  );
  return { theme, fontPx };
}
