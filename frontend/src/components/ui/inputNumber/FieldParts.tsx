// The parts inside the number field: the unit after its text, the up and down buttons.
import { ChevronDown, ChevronUp } from 'lucide-react';
import type { ReactNode, RefObject } from 'react';

interface StepButtonsProps {
  disabled?: boolean;
  atMax: boolean;
  atMin: boolean;
  onStep(direction: 1 | -1): void;
}

export function StepButtons({ disabled, atMax, atMin, onStep }: StepButtonsProps) {
  return (
    <div className="absolute inset-y-px right-px flex w-5 flex-col border-l border-input">
      <button
        type="button"
        tabIndex={-1}
        aria-label="+"
        disabled={disabled || atMax}
        onClick={() => onStep(1)}
        className="flex flex-1 items-center justify-center hover:bg-accent disabled:opacity-40"
      >
        <ChevronUp className="h-3 w-3" />
      </button>
      <button
        type="button"
        tabIndex={-1}
        aria-label="-"
        disabled={disabled || atMin}
        onClick={() => onStep(-1)}
        className="flex flex-1 items-center justify-center border-t border-input hover:bg-accent disabled:opacity-40"
      >
        <ChevronDown className="h-3 w-3" />
      </button>
    </div>
  );
}

interface ShownTextUnitProps {
  measure: RefObject<HTMLSpanElement | null>;
  shown: string;
  suffix: ReactNode;
  left: number;
}

// An unseen copy of the text measures it, so that the unit stands right after it.
export function ShownTextUnit({ measure, shown, suffix, left }: ShownTextUnitProps) {
  return (
    <>
      <span ref={measure} aria-hidden className="invisible absolute whitespace-pre text-sm">
        {shown}
      </span>
      {suffix && (
        <span
          className="pointer-events-none absolute top-1/2 -translate-y-1/2 text-xs text-muted-foreground"
          style={{ left }}
        >
          {suffix}
        </span>
      )}
    </>
  );
}
