// The shell calls behind previews: the cache folder for preview videos, the local video server,
// and handing files and links to the system.
import { invoke, invokeShell, transportKind } from '@core';

// The page's number of the application cache directory in the shell's path service.
const APP_CACHE_DIRECTORY = 16;

/** True in the desktop window; browser mode plays everything in the page. */
export const inDesktopWindow = (): boolean => transportKind() === 'window';

export async function appCacheDir(): Promise<string> {
  return invokeShell<string>('plugin:path|resolve_directory', { directory: APP_CACHE_DIRECTORY });
}

export async function joinPath(...paths: string[]): Promise<string> {
  return invokeShell<string>('plugin:path|join', { paths });
}

export async function makeDirectory(path: string): Promise<void> {
  await invoke('create_dir', { path });
}

export async function startVideoServer(): Promise<number | null> {
  const port = await invoke('start_video_server');
  return typeof port === 'number' && port > 0 ? port : null;
}

export async function deleteCachedFile(path: string): Promise<void> {
  await invoke('delete_file_env', { path });
}

export async function openPathWithSystem(path: string): Promise<void> {
  await invokeShell('plugin:opener|open_path', { path });
}

/** The system's browser in the window; a new tab of this browser in browser mode. */
export async function openUrlWithSystem(url: string): Promise<void> {
  if (!inDesktopWindow()) {
    // A link of its own, not window.open, which the preview guards stand in for while a preview is open.
    const link = document.createElement('a');
    link.href = url;
    link.target = '_blank';
    link.rel = 'noopener noreferrer';
    link.click();
    return;
  }
  await invokeShell('plugin:opener|open_url', { url });
}
