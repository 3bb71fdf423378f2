// Short-lived notes beside connection rows whose connect failed: shown in full for 2 s, faded
// out over 1 s, then gone together with the error they carry.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';

import { useTranslation } from '@i18n';

interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

const GAP = 12;

//! Where a note of `tip` size goes beside `row`: to its right, else its left, else below it,
//! moved up to stay inside the window and kept 12 px from the top and left edges.
export function errorTipPlacement(
  row: Box,
  tip: { width: number; height: number },
  viewport: { width: number; height: number },
): { left: number; top: number } {
  let left = row.left + row.width + GAP;
  let top = row.top;
  if (left + tip.width > viewport.width - GAP) {
    left = row.left - GAP - tip.width;
    if (left < GAP) {
      left = row.left;
      top = row.top + row.height + GAP / 2;
    }
  }
  if (top + tip.height > viewport.height - GAP) top = viewport.height - GAP - tip.height;
  return { left: Math.max(GAP, left), top: Math.max(GAP, top) };
}

function ErrorTip({ connectionId, text, onGone }: { connectionId: string; text: string; onGone: () => void }) {
  const tip = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const [fading, setFading] = useState(false);
  const gone = useRef(onGone);
  gone.current = onGone;

  // Placed once the row is laid out (tried every 300 ms, ten times at most), and again after the
  // window is resized or scrolled.
  useLayoutEffect(() => {
    let tries = 0;
    let retry: ReturnType<typeof setTimeout> | undefined;
    let settle: ReturnType<typeof setTimeout> | undefined;
    const placeNow = () => {
      const row = document.querySelector(`[data-node-id="connection-${CSS.escape(connectionId)}"]`);
      const box = row?.getBoundingClientRect();
      if (!box || box.width === 0 || box.height === 0) {
        if ((tries += 1) <= 10) retry = setTimeout(placeNow, 300);
        return;
      }
      const size = tip.current?.getBoundingClientRect() ?? { width: 240, height: 40 };
      const next = errorTipPlacement(box, size, { width: window.innerWidth, height: window.innerHeight });
      setPlace((current) =>
        current && Math.abs(current.left - next.left) <= 2 && Math.abs(current.top - next.top) <= 2 ? current : next,
      );
    };
    const later = () => {
      clearTimeout(settle);
      settle = setTimeout(placeNow, 100);
    };
    placeNow();
    window.addEventListener('resize', later);
    window.addEventListener('scroll', later, true);
    return () => {
      clearTimeout(retry);
      clearTimeout(settle);
      window.removeEventListener('resize', later);
      window.removeEventListener('scroll', later, true);
    };
  }, [connectionId]);

  useEffect(() => {
    const limit = setTimeout(() => gone.current(), 8000);
    if (!place) return () => clearTimeout(limit);
    const fade = setTimeout(() => setFading(true), 2000);
    const end = setTimeout(() => gone.current(), 3000);
    return () => {
      clearTimeout(limit);
      clearTimeout(fade);
      clearTimeout(end);
    };
  }, [place !== null]); // eslint-disable-line react-hooks/exhaustive-deps

  return (
    <div
      ref={tip}
      role="status"
      data-testid="connection-error-tip"
      className="pointer-events-none fixed z-50 max-w-xs rounded-md border border-destructive/40 bg-destructive px-2.5 py-1.5 text-xs text-destructive-foreground shadow-md transition-opacity duration-1000"
      style={{
        left: place?.left ?? -9999,
        top: place?.top ?? -9999,
        opacity: place && !fading ? 1 : 0,
      }}
    >
      {text}
    </div>
  );
}

export function ConnectionErrorTips({
  errors,
  onExpire,
}: {
  errors: Record<string, string>;
  onExpire: (connectionId: string) => void;
}) {
  const { t } = useTranslation('databaseExplorer');
  const entries = Object.entries(errors);
  if (entries.length === 0) return null;
  return createPortal(
    <>
      {entries.map(([id, text]) => (
        <ErrorTip
          key={`${id}|${text}`}
          connectionId={id}
          text={text || t('errorTip.connectionFailed')}
          onGone={() => onExpire(id)}
        />
      ))}
    </>,
    document.body,
  );
}
