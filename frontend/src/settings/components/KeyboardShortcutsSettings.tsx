// The "keyboard-shortcuts" page: the shortcut list by category, each entry switchable and its
// keys captured from a key press. A capture that another entry holds is refused unless the user
// swaps the keys; one that the editor, a text field or a fixed key of the page holds is refused;
// an entry without an action offers no capture. Entries that share keys are marked.
import { AlertTriangle, ArrowLeftRight, Info, Pencil, RotateCcw } from 'lucide-react';
import { useMemo, useState, type KeyboardEvent, type ReactElement } from 'react';

import { Button, Switch, TitledCard } from '@components';
import { logger, showMessage, useUserPreferencesStore } from '@core';
import { i18n, useI18nStore, useTranslation } from '@i18n';
import { editorOwnChords } from '@query';

import { SettingsApi } from '../api/settingsApi';

import {
  actionOf,
  assignKeys,
  captureKeys,
  captureRefusal,
  chordText,
  clashesOf,
  defaultShortcuts,
  findConflicts,
  readStoredShortcuts,
  relabel,
  toStored,
  type KeyboardShortcut,
} from '../utils/shortcuts';

const EDITOR_CHORDS = editorOwnChords();

function lookup(key: string): string | null {
  const full = `settings:${key}`;
  return i18n.exists(full) ? String(i18n.t(full)) : null;
}

function Keys({ keys }: { keys: readonly string[] }): ReactElement {
  return (
    <span className="flex flex-wrap items-center gap-1">
      {keys.map((key, index) => (
        <kbd key={`${key}-${index}`} className="rounded border bg-muted px-1.5 py-0.5 font-mono text-xs">
          {key}
        </kbd>
      ))}
    </span>
  );
}

type Translate = ReturnType<typeof useTranslation>['t'];
type Refusal = NonNullable<ReturnType<typeof captureRefusal>>;

function refusalText(refusal: Refusal, captured: string[], t: Translate): string {
  const keys = chordText(captured);
  if (refusal.reason === 'fixed')
    return t('shortcut_refused_fixed', { keys, action: t(`fixed_action_${refusal.action}`) });
  if (refusal.reason === 'no_action') return t('shortcut_no_action');
  return t(`shortcut_refused_${refusal.reason}`, { keys });
}

/** The list's entries by category, the categories in the order they first come. */
function groupsOf(list: KeyboardShortcut[]): ReadonlyArray<readonly [string, KeyboardShortcut[]]> {
  const order: string[] = [];
  const byCategory = new Map<string, KeyboardShortcut[]>();
  for (const entry of list) {
    if (!byCategory.has(entry.category)) order.push(entry.category);
    byCategory.set(entry.category, [...(byCategory.get(entry.category) ?? []), entry]);
  }
  return order.map((category) => [category, byCategory.get(category)!] as const);
}

/** An entry's name and description, and why it cannot act or whom it clashes with. */
function EntryLabel({
  entry,
  clash,
  actionless,
}: {
  entry: KeyboardShortcut;
  clash: KeyboardShortcut[] | undefined;
  actionless: boolean;
}): ReactElement {
  const { t } = useTranslation('settings');
  return (
    <div className="min-w-0 flex-1">
      <div className="text-sm font-medium">{entry.name}</div>
      {entry.description && <div className="text-xs text-muted-foreground">{entry.description}</div>}
      {actionless && (
        <div className="mt-0.5 flex items-center gap-1 text-xs text-muted-foreground" data-testid="shortcut-no-action">
          <Info className="h-3 w-3" />
          {t('shortcut_no_action')}
        </div>
      )}
      {clash && (
        <div className="mt-0.5 flex items-center gap-1 text-xs text-warning" data-testid="shortcut-conflict">
          <AlertTriangle className="h-3 w-3" />
          {t('shortcut_conflict', { names: clash.map((other) => other.name).join(', ') })}
        </div>
      )}
    </div>
  );
}

interface Capture {
  captured: string[];
  refused: string | null;
  clashes: KeyboardShortcut[];
  onCapture: (event: KeyboardEvent) => void;
  onSave: (swap: boolean) => void;
  onCancel: () => void;
}

/** The box that takes the next key press as the entry's keys, with Save (or Swap) and Cancel. */
function CaptureBox({ captured, refused, clashes, onCapture, onSave, onCancel }: Capture): ReactElement {
  const { t } = useTranslation('settings');
  return (
    <div className="flex flex-col items-end gap-1">
      <div className="flex items-center gap-2">
        <div
          tabIndex={0}
          autoFocus
          ref={(element) => element?.focus()}
          onKeyDown={onCapture}
          className="min-w-36 rounded-md border-2 border-primary px-2 py-1 text-xs outline-none"
          data-testid="shortcut-capture"
          data-own-escape="true"
        >
          {captured.length > 0 ? (
            <Keys keys={captured} />
          ) : (
            <span className="text-muted-foreground">{t('press_keys')}</span>
          )}
        </div>
        {clashes.length > 0 ? (
          <Button size="sm" onClick={() => onSave(true)} data-testid="swap-shortcut">
            <ArrowLeftRight className="mr-1 h-3.5 w-3.5" />
            {t('swap_shortcut')}
          </Button>
        ) : (
          <Button
            size="sm"
            disabled={captured.length === 0 || refused !== null}
            onClick={() => onSave(false)}
            data-testid="save-shortcut"
          >
            {t('save_shortcut')}
          </Button>
        )}
        <Button size="sm" variant="ghost" onClick={onCancel}>
          {t('cancel_shortcut')}
        </Button>
      </div>
      {refused !== null && (
        <div className="text-xs text-destructive" data-testid="shortcut-refused">
          {refused}
        </div>
      )}
      {clashes.length > 0 && (
        <div className="text-xs text-warning" data-testid="shortcut-clash">
          {t('shortcut_clash', { keys: chordText(captured), names: clashes.map((other) => other.name).join(', ') })}
        </div>
      )}
    </div>
  );
}

/** An entry's keys, its switch and its Edit button. */
function EntryControls({
  entry,
  actionless,
  onToggle,
  onEdit,
}: {
  entry: KeyboardShortcut;
  actionless: boolean;
  onToggle: (enabled: boolean) => void;
  onEdit: () => void;
}): ReactElement {
  const { t } = useTranslation('settings');
  return (
    <>
      <span className={actionless ? 'opacity-50' : undefined}>
        <Keys keys={entry.keys} />
      </span>
      <Switch
        checked={entry.enabled && !actionless}
        disabled={actionless}
        aria-label={entry.name}
        data-testid="shortcut-enabled"
        onCheckedChange={onToggle}
      />
      <Button size="sm" variant="ghost" disabled={actionless} onClick={onEdit} data-testid="edit-shortcut">
        <Pencil className="mr-1 h-3.5 w-3.5" />
        {t('edit_shortcut')}
      </Button>
    </>
  );
}

/** The stored list in the page's language, its shared keys, and its saving and reset. */
function useShortcutList() {
  const { t } = useTranslation('settings');
  const language = useI18nStore((state) => state.currentLanguage);
  const stored = useUserPreferencesStore((state) => state.preferences.shortcuts);
  const updatePreferences = useUserPreferencesStore((state) => state.updatePreferences);
  // Labels follow the language of the moment.
  const list = useMemo(() => relabel(readStoredShortcuts(stored), lookup), [stored, language]); // eslint-disable-line react-hooks/exhaustive-deps
  const conflicts = useMemo(() => findConflicts(list), [list]);

  const save = async (next: KeyboardShortcut[]): Promise<boolean> => {
    try {
      await updatePreferences({ shortcuts: toStored(next) });
      // The application menu shows the list's keys.
      void SettingsApi.rebuildMenu();
      return true;
    } catch (error) {
      logger.error('保存快捷键失败:', error);
      showMessage.error(t('preferences_save_failed'));
      return false;
    }
  };

  const reset = async (): Promise<void> => {
    try {
      await updatePreferences({ shortcuts: toStored(relabel(defaultShortcuts(), lookup)) });
      void SettingsApi.rebuildMenu();
      showMessage.success(t('shortcuts_reset_success'));
    } catch (error) {
      logger.error('重置快捷键失败:', error);
      showMessage.error(t('shortcuts_reset_failed'));
    }
  };
  return { list, conflicts, save, reset };
}

export function KeyboardShortcutsSettings(): ReactElement {
  const { t } = useTranslation('settings');
  const { list, conflicts, save, reset } = useShortcutList();
  const [editing, setEditing] = useState<string | null>(null);
  const [captured, setCaptured] = useState<string[]>([]);

  const onCapture = (event: KeyboardEvent): void => {
    // The press belongs to the capture box: no menu key or dialog key acts on it.
    if (event.key === 'Tab') return;
    event.preventDefault();
    event.stopPropagation();
    if (event.key === 'Escape' && !event.ctrlKey && !event.altKey && !event.shiftKey && !event.metaKey) {
      setEditing(null);
      setCaptured([]);
      return;
    }
    const keys = captureKeys(event);
    if (keys) setCaptured(keys);
  };

  const refusal = editing && captured.length > 0 ? captureRefusal(editing, captured, EDITOR_CHORDS) : null;
  const clashes = editing && captured.length > 0 && !refusal ? clashesOf(list, editing, captured) : [];

  const commit = async (id: string, swap = false): Promise<void> => {
    if (captured.length === 0 || refusal || (clashes.length > 0 && !swap)) return;
    if (await save(assignKeys(list, id, captured, swap))) {
      showMessage.success(t('shortcut_updated'));
      setEditing(null);
      setCaptured([]);
    }
  };

  const groups = useMemo(() => groupsOf(list), [list]);
  const capture = (id: string): Capture => ({
    captured,
    refused: refusal ? refusalText(refusal, captured, t) : null,
    clashes,
    onCapture,
    onSave: (swap) => void commit(id, swap),
    onCancel: () => setEditing(null),
  });

  return (
    <div className="space-y-4" data-testid="keyboard-shortcuts">
      <div className="flex items-center justify-between gap-2">
        <p className="text-sm text-muted-foreground">{t('keyboard_shortcuts_description')}</p>
        <Button variant="outline" size="sm" onClick={() => void reset()} data-testid="reset-shortcuts">
          <RotateCcw className="mr-1.5 h-4 w-4" />
          {t('reset_shortcuts')}
        </Button>
      </div>
      {groups.map(([category, entries]) => (
        <TitledCard key={category} title={category} titleClassName="text-sm" contentClassName="divide-y">
          {entries.map((entry) => {
            const actionless = !actionOf(entry.id);
            return (
              <div key={entry.id} className="flex items-center gap-3 py-2" data-shortcut={entry.id}>
                <EntryLabel entry={entry} clash={conflicts.get(entry.id)} actionless={actionless} />
                {editing === entry.id ? (
                  <CaptureBox {...capture(entry.id)} />
                ) : (
                  <EntryControls
                    entry={entry}
                    actionless={actionless}
                    onToggle={(enabled) =>
                      void save(list.map((other) => (other.id === entry.id ? { ...other, enabled } : other)))
                    }
                    onEdit={() => (setEditing(entry.id), setCaptured([]))}
                  />
                )}
              </div>
            );
          })}
        </TitledCard>
      ))}
    </div>
  );
}
