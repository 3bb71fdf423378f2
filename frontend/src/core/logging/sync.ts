// Starts both logs for this window and keeps the logger's configuration equal to the logging
// preferences.
import { currentWindowLabel } from '../api/shell';
import type { LoggingSettings } from '../api/records';
import { useUserPreferencesStore } from '../state/useUserPreferencesStore';
import { LEVEL_NAMES, logger } from '../utils/logger';
import { errorLogger } from './errorLogger';

let unsubscribe: (() => void) | null = null;

function windowLabel(): string {
  try {
    return currentWindowLabel();
  } catch {
    return 'main';
  }
}

/** Empties this window's two log files and starts them; other windows keep their own files. */
export function startLogging(): void {
  const label = windowLabel();
  const original = logger.originalConsole;
  logger
    .enableFileLogging(label)
    .then(() => original.log(`📝 前端日志系统已启动 - Session: ${logger.sessionId}`))
    .catch((error: unknown) => original.error('前端日志系统初始化失败:', error));
  errorLogger.start(label).catch((error: unknown) => original.error('错误日志系统初始化失败:', error));
  const environment = import.meta.env.DEV ? '开发' : '生产';
  const fileLogging = logger.isFileLogging() ? '启用' : '禁用';
  original.log(
    `📝 [Logger] 初始化完成 - 环境: ${environment}, 级别: ${LEVEL_NAMES[logger.getLevel()]}, 文件日志: ${fileLogging}`,
  );
}

/** Applies the logging preferences once they are loaded (not the defaults the store starts with), and every change after. */
export function syncLoggerWithPreferences(): void {
  try {
    unsubscribe?.();
    const label = windowLabel();
    let last: LoggingSettings | null = null;
    const apply = (next: LoggingSettings): void => {
      if (
        last &&
        next.level === last.level &&
        next.enable_file_logging === last.enable_file_logging &&
        next.max_file_size_mb === last.max_file_size_mb &&
        next.max_files === last.max_files
      )
        return;
      const first = last === null;
      last = next;
      logger.updateConfig(next, label);
      if (first) logger.info('📝 日志系统已与用户偏好设置同步');
    };
    unsubscribe = useUserPreferencesStore.subscribe((state) => {
      if (state.initialized) apply(state.preferences.logging);
    });
    const state = useUserPreferencesStore.getState();
    if (state.initialized) apply(state.preferences.logging);
  } catch (error) {
    logger.error('📝 日志系统同步用户偏好设置失败:', error);
  }
}
