// A modal yes/no question answered as a promise, for the executor's DELETE and DROP checks and
// the tab bar's close questions. Closing the dialog any other way answers no.
import { useEffect, useState, type ReactElement } from 'react';
import { create } from 'zustand';

import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '@components';

import type { ConfirmRequest } from '../utils/execution';

interface PendingQuestion extends ConfirmRequest {
  resolve(answer: boolean): void;
  destructive?: boolean;
}

const useQuestionStore = create<{ pending: PendingQuestion[] }>()(() => ({ pending: [] }));

/** Asks the user; resolves true only for the confirm button. */
export function confirmAction(request: ConfirmRequest & { destructive?: boolean }): Promise<boolean> {
  return new Promise((resolve) => {
    useQuestionStore.setState((state) => ({ pending: [...state.pending, { ...request, resolve }] }));
  });
}

function answer(question: PendingQuestion, value: boolean): void {
  useQuestionStore.setState((state) => ({ pending: state.pending.filter((entry) => entry !== question) }));
  question.resolve(value);
}

export function ConfirmDialogHost(): ReactElement | null {
  const question = useQuestionStore((state) => state.pending[0]);
  const [open, setOpen] = useState(false);
  useEffect(() => setOpen(Boolean(question)), [question]);
  if (!question) return null;
  return (
    <Dialog
      open={open}
      onOpenChange={(next) => {
        if (!next) answer(question, false);
      }}
    >
      <DialogContent data-testid="confirm-dialog">
        <DialogHeader>
          <DialogTitle>{question.title}</DialogTitle>
          <DialogDescription asChild>
            <pre className="whitespace-pre-wrap break-words font-sans text-sm">{question.message}</pre>
          </DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button variant="outline" onClick={() => answer(question, false)}>
            {question.cancelText}
          </Button>
          <Button
            variant={question.destructive === false ? 'default' : 'destructive'}
            onClick={() => answer(question, true)}
          >
            {question.confirmText}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
