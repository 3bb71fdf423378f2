// The strip across the top of the main window, the theme menu and the right-hand function bar.
import {
  Bell,
  BarChart3,
  BookOpen,
  CircleHelp,
  Code2,
  Database,
  FilePlus2,
  FolderOpen,
  History,
  ExternalLink,
  Info,
  Keyboard,
  Monitor,
  Moon,
  Settings,
  Sun,
  Activity,
  Puzzle,
} from 'lucide-react';
import type { ReactElement } from 'react';

import {
  Button,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
  Tooltip,
  TooltipContent,
  TooltipTrigger,
} from '@components';
import { cn, logger, type Json } from '@core';
import { translate, useTranslation } from '@i18n';
import { useTheme } from '@theme';

import { QuickSettingsPanel } from '../settings/QuickSettingsPanel';

export const APP_PACKAGE = { name: 'Tessaline', version: '0.9.9' } as const;

export function getAppVersion(): string {
  if (APP_PACKAGE.version) return APP_PACKAGE.version;
  logger.warn(translate('logs:version.get_failed'));
  return '0.1.3';
}

export function getAppName(): string {
  return APP_PACKAGE.name || 'Tessaline';
}

export function getAppInfo(): { version: string; name: string; appName: string; fullName: string } {
  return {
    version: getAppVersion(),
    name: 'Tessaline',
    appName: getAppName(),
    fullName: `Tessaline v${getAppVersion()}`,
  };
}

export const defaultUpdaterSettings = {
  auto_check: true,
  check_interval: 24,
  include_prerelease: false,
  skipped_versions: [] as string[],
  notify_on_update: true,
  auto_download: false,
  /** When a check last got an answer from the release feed; empty until one has. */
  last_check: '',
  /** The last check that failed, when it came after the last that got an answer. */
  last_check_failure: null as { at: string; text: string; record: Json } | null,
};

export interface ThemeToggleProps {
  variant?: 'ghost' | 'outline' | 'default';
  size?: 'sm' | 'default';
  showLabel?: boolean;
  className?: string;
}

export function ThemeToggle({
  variant = 'ghost',
  size = 'sm',
  showLabel = false,
  className,
}: ThemeToggleProps): ReactElement {
  const { t } = useTranslation('query');
  const { theme, resolvedTheme, setTheme } = useTheme();
  const icon = theme === 'system' ? <Monitor /> : resolvedTheme === 'dark' ? <Moon /> : <Sun />;
  const label =
    theme === 'light'
      ? t('theme_toggle.light_mode')
      : theme === 'dark'
        ? t('theme_toggle.dark_mode')
        : theme === 'system' || (theme as string) === 'auto'
          ? t('theme_toggle.system_mode')
          : t('theme');
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button
          variant={variant}
          size={size}
          className={cn('flex h-auto flex-col gap-0.5 px-2 py-1', className)}
          title={t('theme_toggle.toggle_theme')}
          data-testid="theme-toggle"
        >
          {icon}
          {showLabel && <span className="text-[11px]">{label}</span>}
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        {(['light', 'dark', 'system'] as const).map((mode) => (
          <DropdownMenuItem key={mode} onSelect={() => setTheme(mode)} data-testid={`theme-${mode}`}>
            {theme === mode ? '✓ ' : ''}
            {t(`theme_toggle.${mode}_mode`)}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export interface MainToolbarProps {
  onViewChange?: (view: string) => void;
  onCreateQueryTab?: () => void;
  /** Without it (no settings dialog yet) the Settings button is left out. */
  onOpenSettings?: () => void;
  currentView?: string;
}

// The help menu runs the native menu's Help items through the menu bridge, so that they are
// reachable where there is no native menu (browser mode) and act alike in the window.
const HELP_ITEMS = [
  { id: 'user_manual', label: 'toolbar.user_guide', icon: <BookOpen className="h-4 w-4" /> },
  { id: 'sample_queries', label: 'toolbar.query_examples', icon: <Code2 className="h-4 w-4" /> },
  { id: 'shortcuts_help', label: 'toolbar.keyboard_shortcuts', icon: <Keyboard className="h-4 w-4" /> },
  { id: 'api_docs', label: 'toolbar.api_docs', icon: <ExternalLink className="h-4 w-4" /> },
  { id: 'influxdb_docs', label: 'toolbar.influxdb_docs', icon: <ExternalLink className="h-4 w-4" /> },
  { id: 'about', label: 'toolbar.about', icon: <Info className="h-4 w-4" /> },
] as const;

function HelpMenu(): ReactElement {
  const { t } = useTranslation('query');
  return (
    <DropdownMenu>
      <Tooltip>
        <TooltipTrigger asChild>
          <DropdownMenuTrigger asChild>
            <Button
              variant="ghost"
              size="sm"
              className="flex h-auto flex-col gap-0.5 px-2 py-1"
              data-testid="toolbar-help"
            >
              <CircleHelp />
              <span className="text-[11px]">{t('toolbar.help')}</span>
            </Button>
          </DropdownMenuTrigger>
        </TooltipTrigger>
        <TooltipContent>{t('toolbar.help_menu')}</TooltipContent>
      </Tooltip>
      <DropdownMenuContent align="end">
        {HELP_ITEMS.map((item) => (
          <DropdownMenuItem
            key={item.id}
            className="gap-2"
            data-testid={`help-${item.id}`}
            onSelect={() => document.dispatchEvent(new CustomEvent('run-menu-action', { detail: { id: item.id } }))}
          >
            {item.icon}
            {t(item.label)}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export function MainToolbar({ onViewChange, onCreateQueryTab, onOpenSettings }: MainToolbarProps): ReactElement {
  const { t } = useTranslation('query');
  const tool = (
    icon: ReactElement,
    label: string,
    onClick: () => void,
    testId: string,
    tooltip?: string,
  ): ReactElement => (
    <Tooltip>
      <TooltipTrigger asChild>
        <Button
          variant="ghost"
          size="sm"
          className="flex h-auto flex-col gap-0.5 px-2 py-1"
          onClick={onClick}
          data-testid={testId}
        >
          {icon}
          <span className="text-[11px]">{label}</span>
        </Button>
      </TooltipTrigger>
      <TooltipContent>{tooltip ?? label}</TooltipContent>
    </Tooltip>
  );
  return (
    <div
      className="flex h-14 shrink-0 items-center justify-between border-b bg-background px-3"
      data-testid="main-toolbar"
    >
      <div className="flex items-center gap-2">
        <Database className="h-5 w-5 text-primary" />
        <span className="bg-gradient-to-r from-primary to-primary/60 bg-clip-text text-base font-semibold text-transparent">
          Tessaline
        </span>
        {tool(
          <Database />,
          t('toolbar.new_connection'),
          () => document.dispatchEvent(new CustomEvent('open-connection-dialog')),
          'toolbar-new-connection',
        )}
        {tool(
          <FilePlus2 />,
          t('toolbar.new_query'),
          () => {
            onViewChange?.('query');
            onCreateQueryTab?.();
          },
          'toolbar-new-query',
        )}
      </div>
      <div className="flex items-center gap-1">
        <ThemeToggle showLabel />
        <QuickSettingsPanel />
        <HelpMenu />
        {onOpenSettings &&
          tool(<Settings />, t('toolbar.settings'), onOpenSettings, 'toolbar-settings', t('toolbar.app_settings'))}
      </div>
    </div>
  );
}

export type RightFunction = 'notifications' | 'workspace' | 'visualization' | 'monitoring' | 'history' | 'extensions';

const FUNCTIONS: readonly { id: RightFunction; icon: ReactElement }[] = [
  { id: 'notifications', icon: <Bell /> },
  { id: 'workspace', icon: <FolderOpen /> },
  { id: 'visualization', icon: <BarChart3 /> },
  { id: 'monitoring', icon: <Activity /> },
  { id: 'history', icon: <History /> },
  { id: 'extensions', icon: <Puzzle /> },
];

/** The entries whose panel exists; the bar shows only these. An entry joins when its panel lands. */
export const AVAILABLE_FUNCTIONS: readonly RightFunction[] = [
  'notifications',
  'visualization',
  'workspace',
  'history',
  'extensions',
];

export interface RightFunctionBarProps {
  selectedFunction: RightFunction | null;
  onFunctionSelect(entry: RightFunction | null): void;
  unreadCount?: number;
  /** The entries shown; the monitor joins once the back end answers its commands. */
  availableFunctions?: readonly RightFunction[];
  className?: string;
}

export function RightFunctionBar({
  selectedFunction,
  onFunctionSelect,
  unreadCount = 0,
  availableFunctions = AVAILABLE_FUNCTIONS,
  className,
}: RightFunctionBarProps): ReactElement {
  const { t } = useTranslation('query');
  return (
    <div
      className={cn('flex w-12 shrink-0 flex-col items-center gap-1 border-l bg-background py-2', className)}
      data-testid="right-function-bar"
    >
      {FUNCTIONS.filter((entry) => availableFunctions.includes(entry.id)).map((entry) => (
        <Tooltip key={entry.id}>
          <TooltipTrigger asChild>
            <Button
              size="icon"
              variant={selectedFunction === entry.id ? 'default' : 'ghost'}
              className="relative h-8 w-8"
              onClick={() => onFunctionSelect(selectedFunction === entry.id ? null : entry.id)}
              aria-pressed={selectedFunction === entry.id}
              data-testid={`function-${entry.id}`}
            >
              {entry.icon}
              {entry.id === 'notifications' && unreadCount > 0 && (
                <span className="absolute -right-1 -top-1 rounded-full bg-red-500 px-1 text-[10px] leading-4 text-white">
                  {unreadCount > 99 ? '99+' : unreadCount}
                </span>
              )}
            </Button>
          </TooltipTrigger>
          <TooltipContent side="left">
            {t(`right_panel.${entry.id}`)} - {t(`right_panel.${entry.id}_description`)}
          </TooltipContent>
        </Tooltip>
      ))}
    </div>
  );
}
