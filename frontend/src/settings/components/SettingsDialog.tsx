// The settings dialog: a resizable menu of pages on the left, the chosen page on the right.
// Every page saves on change; the dialog has no save button.
import {
  BookOpen,
  FileCog,
  Globe,
  Info,
  Keyboard,
  Palette,
  RefreshCw,
  ScrollText,
  Settings2,
  SlidersHorizontal,
  type LucideIcon,
} from 'lucide-react';
import { useState, type ReactElement } from 'react';

import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogTitle,
  ResizableHandle,
  ResizablePanel,
  ResizablePanelGroup,
  ScrollArea,
} from '@components';
import { cn } from '@core';
import { useTranslation } from '@i18n';
import { ControllerSettingsForm } from '@query';

import type { SettingsTab } from '../state/useSettingsDialogStore';
import { MENU_SIZE_MAX, MENU_SIZE_MIN, readMenuSize, writeMenuSize } from '../utils/panelSize';
import { AboutSettings } from './AboutSettings';
import { ConfigSettings } from './ConfigSettings';
import { GeneralSettings } from './GeneralSettings';
import { KeyboardShortcutsSettings } from './KeyboardShortcutsSettings';
import { LanguageManagementTab } from './LanguageManagementTab';
import { LoggingSettingsTab } from './LoggingSettingsTab';
import { UserGuideSettings } from './UserGuideSettings';
import { UserPreferencesForm } from './UserPreferencesForm';
import type { SettingsHost } from './host';

export type { LinkOpener, SettingsHost } from './host';

export interface SettingsDialogProps {
  visible: boolean;
  onClose: () => void;
  initialTab?: SettingsTab;
  host: SettingsHost;
}

interface TabEntry {
  key: SettingsTab;
  label: string;
  icon: LucideIcon;
  render: (host: SettingsHost) => ReactElement;
}

const TABS: readonly TabEntry[] = [
  { key: 'general', label: 'general', icon: Palette, render: () => <GeneralSettings /> },
  { key: 'query', label: 'query_settings', icon: SlidersHorizontal, render: () => <ControllerSettingsForm /> },
  {
    key: 'preferences',
    label: 'user_preferences',
    icon: Settings2,
    render: (host) => <UserPreferencesForm openExternal={host.openExternal} />,
  },
  {
    key: 'keyboard-shortcuts',
    label: 'keyboard_shortcuts_title',
    icon: Keyboard,
    render: () => <KeyboardShortcutsSettings />,
  },
  { key: 'config', label: 'config_management', icon: FileCog, render: () => <ConfigSettings /> },
  {
    key: 'user-guide',
    label: 'user_guide',
    icon: BookOpen,
    render: (host) => <UserGuideSettings guide={host.guide} />,
  },
  { key: 'logging', label: 'logging', icon: ScrollText, render: () => <LoggingSettingsTab /> },
  { key: 'language-management', label: 'language_management', icon: Globe, render: () => <LanguageManagementTab /> },
  { key: 'updates', label: 'updates', icon: RefreshCw, render: (host) => host.updates() },
  {
    key: 'about-app',
    label: 'about_app',
    icon: Info,
    render: (host) => <AboutSettings openExternal={host.openExternal} />,
  },
];

export function SettingsDialog({ visible, onClose, initialTab = 'general', host }: SettingsDialogProps): ReactElement {
  const { t } = useTranslation('settings');
  const known = TABS.some((tab) => tab.key === initialTab) ? initialTab : 'general';
  // Each opening mounts the dialog afresh (its host keys it by the opening), so it starts at the
  // page asked for; a page picked right after it opened stays picked.
  const [active, setActive] = useState<SettingsTab>(known);
  const [menuSize] = useState(readMenuSize);

  const current = TABS.find((tab) => tab.key === active) ?? TABS[0]!;

  return (
    <Dialog open={visible} onOpenChange={(open) => !open && onClose()}>
      <DialogContent
        className="flex h-[85vh] max-h-[85vh] w-[92vw] max-w-6xl flex-col gap-0 overflow-hidden p-0"
        closeLabel={t('common:close')}
        data-testid="settings-dialog"
        onOpenAutoFocus={(event) => event.preventDefault()}
        onEscapeKeyDown={(event) => {
          // A key capture and an open font list take Escape for themselves.
          const target = document.activeElement;
          if (target instanceof Element && target.closest('[data-own-escape="true"]')) event.preventDefault();
        }}
      >
        <div className="border-b px-5 py-3">
          <DialogTitle className="text-base">{t('title')}</DialogTitle>
          <DialogDescription className="sr-only">{t('dialog_description')}</DialogDescription>
        </div>
        <ResizablePanelGroup
          direction="horizontal"
          className="min-h-0 flex-1"
          onLayout={(sizes) => sizes[0] !== undefined && writeMenuSize(Math.round(sizes[0]))}
        >
          <ResizablePanel defaultSize={menuSize} minSize={MENU_SIZE_MIN} maxSize={MENU_SIZE_MAX}>
            <nav className="flex h-full flex-col gap-0.5 overflow-y-auto bg-muted/30 p-2" data-testid="settings-menu">
              {TABS.map(({ key, label, icon: Icon }) => (
                <button
                  key={key}
                  type="button"
                  data-tab={key}
                  aria-current={key === active ? 'page' : undefined}
                  onClick={() => setActive(key)}
                  className={cn(
                    'flex items-center gap-2 rounded-md px-3 py-2 text-left text-sm transition-colors',
                    key === active
                      ? 'bg-primary text-primary-foreground'
                      : 'hover:bg-accent hover:text-accent-foreground',
                  )}
                >
                  <Icon className="h-4 w-4 shrink-0" />
                  <span className="truncate">{t(label)}</span>
                </button>
              ))}
            </nav>
          </ResizablePanel>
          <ResizableHandle withHandle />
          <ResizablePanel minSize={50}>
            <ScrollArea className="h-full">
              <div className="p-5" data-testid={`settings-page-${current.key}`}>
                {current.render(host)}
              </div>
            </ScrollArea>
          </ResizablePanel>
        </ResizablePanelGroup>
      </DialogContent>
    </Dialog>
  );
}
