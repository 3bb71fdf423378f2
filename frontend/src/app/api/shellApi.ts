// The shell's own plugins the frame calls: opening a link and the system clipboard.
import { invokeShell } from '@core';

export const ShellApi = {
  openExternal: (path: string) => invokeShell('plugin:shell|open', { path }),
  writeClipboard: (text: string) => invokeShell('plugin:clipboard-manager|write_text', { text }),
  readClipboard: async (): Promise<string> => String((await invokeShell('plugin:clipboard-manager|read_text')) ?? ''),
};
