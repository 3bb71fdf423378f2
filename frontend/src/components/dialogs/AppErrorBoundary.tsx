// Catches rendering failures of the whole application: a recovery screen instead of a blank page,
// and an error report the user can save.
import { AlertCircle, Copy } from 'lucide-react';
import { Component, type ErrorInfo as ReactErrorInfo, type ReactNode } from 'react';

import {
  chooseSaveTarget,
  deliverSavedFile,
  errorLogger,
  FileApi,
  isSaveCancelled,
  isShellEnvironment,
  logger,
  savedFileLabel,
  writeToClipboard,
} from '@core';
import { i18n } from '@i18n';

import { Alert, AlertDescription, AlertTitle } from '../ui/alert';
import { Button } from '../ui/button';
import { MessageDialog, type MessageDialogType } from './MessageDialog';

// The screen's English texts, for a failure before the translations loaded.
const ENGLISH: Readonly<Record<string, string>> = {
  title: 'The application ran into an error',
  body: 'Sorry, the application hit an unexpected error. It has been recorded; you can try the following:',
  error_id: 'Error ID: {{id}}',
  reload: 'Reload the page',
  recover: 'Try to recover',
  save_report: 'Save error report',
  details: '🔍 Error details (debug mode)',
  message: 'Error message:',
  stack: 'Error stack:',
  component_stack: 'Component stack:',
  message_copied: 'The error message was copied to the clipboard',
  stack_copied: 'The error stack was copied to the clipboard',
  component_stack_copied: 'The component stack was copied to the clipboard',
  copy_failed: 'Copy failed',
  environment: 'Environment:',
  user_agent: 'User agent:',
  timestamp: 'Timestamp:',
  session: 'Session ID:',
  saved_to: 'Error report saved to: {{path}}',
  downloaded: 'Error report downloaded: {{name}}',
  save_failed: 'Saving the error report failed, see the console for details',
};

//! The screen's texts in the page's language; the Chinese ones when the failure came before the
//! translations were loaded.
function text(key: string, chinese: string, values: Record<string, string> = {}): string {
  if (i18n.isInitialized && i18n.hasLoadedNamespace?.('common')) {
    try {
      return String(i18n.t(`common:recovery.${key}`, { defaultValue: chinese, ...values }));
    } catch {
      // The engine itself may be what failed.
    }
  }
  const shown = pageLanguage().startsWith('zh') ? chinese : (ENGLISH[key] ?? chinese);
  return shown.replace(/\{\{(\w+)\}\}/g, (_match, name: string) => values[name] ?? '');
}

//! The language the page starts in, when the failure came before the translations.
function pageLanguage(): string {
  try {
    return localStorage.getItem('i18nextLng') || navigator.language || 'en-US';
  } catch {
    return navigator.language || 'en-US';
  }
}

export interface AppErrorBoundaryProps {
  children: ReactNode;
  fallback?: ReactNode;
  onError?: (error: Error, info: ReactErrorInfo) => void;
}

interface State {
  hasError: boolean;
  error: Error | null;
  errorInfo: ReactErrorInfo | null;
  errorId: string;
  dialog: { isOpen: boolean; message: string; type: MessageDialogType };
}

export interface ErrorReport {
  id: string;
  timestamp: string;
  error: { name: string; message: string; stack?: string };
  errorInfo: { componentStack?: string | null };
  userAgent: string;
  url: string;
  sessionId: string;
}

export function buildErrorReport(id: string, error: Error | null, info: ReactErrorInfo | null): ErrorReport {
  return {
    id,
    timestamp: new Date().toISOString(),
    error: { name: error?.name ?? 'Error', message: error?.message ?? '', stack: error?.stack },
    errorInfo: { componentStack: info?.componentStack },
    userAgent: navigator.userAgent,
    url: location.href,
    sessionId: errorLogger.getSessionId(),
  };
}

export const reportFileName = (id: string): string =>
  `error-report-${id}-${new Date().toISOString().slice(0, 10)}.json`;

type SavePicker = (options: unknown) => Promise<{
  name: string;
  createWritable: () => Promise<{ write: (text: string) => Promise<void>; close: () => Promise<void> }>;
}>;

/**
 * Saves the report: the native dialog in the shell, else the browser's picker, else a download.
 * Null when the user cancelled the dialog: nothing is saved and nothing is said.
 */
export async function saveErrorReport(
  report: ErrorReport,
): Promise<{ message: string; type: MessageDialogType } | null> {
  const content = JSON.stringify(report, null, 2);
  const name = reportFileName(report.id);
  if (isShellEnvironment()) {
    try {
      const answer = await chooseSaveTarget(name, [
        { name: 'JSON Files', extensions: ['json'] },
        { name: 'All Files', extensions: ['*'] },
      ]);
      if (!answer) return null;
      await FileApi.writeText(answer.path, content);
      // Browser mode: the browser downloads what the back end wrote.
      deliverSavedFile(answer);
      if (answer.download)
        return { message: text('downloaded', '错误报告已下载: {{name}}', { name: answer.name }), type: 'info' };
      return {
        message: text('saved_to', '错误报告已保存到: {{path}}', { path: savedFileLabel(answer) }),
        type: 'info',
      };
    } catch (error) {
      // A cancel is the user's answer; a dialog that cannot open gives way to the browser's own.
      if (isSaveCancelled(error)) return null;
      logger.warn('保存错误报告失败，改用浏览器保存:', error);
    }
  }
  const picker = (window as Window & { showSaveFilePicker?: SavePicker }).showSaveFilePicker;
  if (picker) {
    try {
      const handle = await picker({
        suggestedName: name,
        types: [{ description: 'JSON files', accept: { 'application/json': ['.json'] } }],
      });
      const writable = await handle.createWritable();
      await writable.write(content);
      await writable.close();
      return { message: text('saved_to', '错误报告已保存到: {{path}}', { path: handle.name }), type: 'info' };
    } catch {
      // Cancelled or refused: fall through to a download.
    }
  }
  try {
    const url = URL.createObjectURL(new Blob([content], { type: 'application/json' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    link.click();
    URL.revokeObjectURL(url);
    errorLogger.logCustomError(`错误报告已下载: ${report.id}`, report);
    return { message: text('downloaded', '错误报告已下载: {{name}}', { name }), type: 'info' };
  } catch (error) {
    logger.error('保存错误报告失败:', error);
    return { message: text('save_failed', '保存错误报告失败，请查看控制台获取详细信息'), type: 'error' };
  }
}

const newErrorId = (): string => `error-${Date.now()}-${Math.random().toString(36).slice(2, 11)}`;

interface ErrorDetailsProps {
  error: Error | null;
  errorInfo: ReactErrorInfo | null;
  onCopy: (value: string, copied: string) => void;
}

/** The failure's message and stacks, each with a copy button, and the environment: in debug mode only. */
function ErrorDetails({ error, errorInfo, onCopy }: ErrorDetailsProps): ReactNode {
  return (
    <details className="rounded-md border p-3 text-xs">
      <summary className="text-sm font-medium">{text('details', '🔍 错误详情 (开发模式)')}</summary>
      {(
        [
          [text('message', '错误消息:'), error?.message ?? '', text('message_copied', '错误信息已复制到剪贴板')],
          [text('stack', '错误堆栈:'), error?.stack ?? '', text('stack_copied', '错误堆栈已复制到剪贴板')],
          [
            text('component_stack', '组件堆栈:'),
            errorInfo?.componentStack ?? '',
            text('component_stack_copied', '组件堆栈已复制到剪贴板'),
          ],
        ] as const
      ).map(([label, value, copied]) => (
        <div key={label} className="mt-2">
          <div className="flex items-center justify-between font-medium">
            {label}
            <Button variant="ghost" size="icon-sm" aria-label={label} onClick={() => onCopy(value, copied)}>
              <Copy />
            </Button>
          </div>
          <pre className="max-h-40 overflow-auto whitespace-pre-wrap rounded bg-muted p-2">{value}</pre>
        </div>
      ))}
      <div className="mt-2 space-y-1">
        <div className="font-medium">{text('environment', '环境信息:')}</div>
        <div>URL: {location.href}</div>
        <div>
          {text('user_agent', '用户代理:')} {navigator.userAgent}
        </div>
        <div>
          {text('timestamp', '时间戳:')} {new Date().toISOString()}
        </div>
        <div>
          {text('session', '会话 ID:')} {errorLogger.getSessionId()}
        </div>
      </div>
    </details>
  );
}

export class AppErrorBoundary extends Component<AppErrorBoundaryProps, State> {
  override state: State = {
    hasError: false,
    error: null,
    errorInfo: null,
    errorId: '',
    dialog: { isOpen: false, message: '', type: 'info' },
  };

  // The texts follow the translations once they arrive, and every later language switch.
  private readonly rerender = (): void => {
    if (this.state.hasError) this.forceUpdate();
  };

  override componentDidMount(): void {
    i18n.on('initialized', this.rerender);
    i18n.on('languageChanged', this.rerender);
    i18n.on('loaded', this.rerender);
  }

  override componentWillUnmount(): void {
    i18n.off('initialized', this.rerender);
    i18n.off('languageChanged', this.rerender);
    i18n.off('loaded', this.rerender);
  }

  static getDerivedStateFromError(error: Error): Partial<State> {
    return { hasError: true, error, errorId: newErrorId() };
  }

  override componentDidCatch(error: Error, info: ReactErrorInfo): void {
    this.setState({ errorInfo: info });
    errorLogger.logComponentError(error, { componentStack: info.componentStack });
    this.props.onError?.(error, info);
    console.groupCollapsed('🔴 应用程序渲染错误');
    console.error(error);
    console.error(info);
    console.error(info.componentStack);
    console.groupEnd();
  }

  private save = async (): Promise<void> => {
    const { errorId, error, errorInfo } = this.state;
    const outcome = await saveErrorReport(buildErrorReport(errorId, error, errorInfo));
    if (outcome) this.setState({ dialog: { isOpen: true, ...outcome } });
  };

  private copy(value: string, success: string): void {
    void writeToClipboard(value, { successMessage: success, errorMessage: text('copy_failed', '复制失败') });
  }

  private renderDialog(): ReactNode {
    const { dialog } = this.state;
    return (
      <MessageDialog
        isOpen={dialog.isOpen}
        onClose={() => this.setState({ dialog: { ...dialog, isOpen: false } })}
        options={{ message: dialog.message, type: dialog.type }}
      />
    );
  }

  override render(): ReactNode {
    if (!this.state.hasError) {
      return (
        <>
          {this.props.children}
          {this.renderDialog()}
        </>
      );
    }
    if (this.props.fallback) return this.props.fallback;
    const { error, errorInfo, errorId } = this.state;
    const debug = location.search.includes('debug=1');
    return (
      <div
        data-testid="recovery-screen"
        className="flex h-screen w-screen items-center justify-center overflow-auto bg-background p-6 text-foreground"
      >
        <div className="flex w-full max-w-2xl flex-col gap-4">
          <Alert variant="destructive">
            <AlertCircle />
            <AlertTitle>{text('title', '应用程序发生错误')}</AlertTitle>
            <AlertDescription>
              <p>{text('body', '很抱歉，应用程序遇到了一个意外错误。错误已被记录，您可以尝试以下操作：')}</p>
              <p className="mt-2 font-mono text-xs" data-testid="error-id">
                {text('error_id', '错误 ID: {{id}}', { id: errorId })}
              </p>
            </AlertDescription>
          </Alert>
          <div className="flex flex-wrap gap-2">
            <Button onClick={() => location.reload()}>{text('reload', '重新加载页面')}</Button>
            <Button variant="outline" onClick={() => this.setState({ hasError: false, error: null, errorInfo: null })}>
              {text('recover', '尝试恢复')}
            </Button>
            <Button variant="outline" data-testid="save-error-report" onClick={() => void this.save()}>
              {text('save_report', '保存错误报告')}
            </Button>
          </div>
          {debug && (
            <ErrorDetails error={error} errorInfo={errorInfo} onCopy={(value, copied) => this.copy(value, copied)} />
          )}
        </div>
        {this.renderDialog()}
      </div>
    );
  }
}
