// The back end's file commands the page uses beside the dialogs: writing what the user saves and
// reading what the user opened.
import { invoke } from './invoke';
import { invokeWithBody } from './shell';

export const FileApi = {
  writeText: (path: string, content: string): Promise<null> => invoke('write_file', { path, content }),
  /** `data` is the file's bytes in Base64. */
  writeBinary: (path: string, data: string): Promise<null> => invoke('write_binary_file', { path, data }),
  /** The file goes as the call's raw body: no Base64, no second copy in one JSON text. */
  writeBody: (path: string, body: Blob): Promise<null> => invokeWithBody<null>('write_binary_file', { path }, body),
  readText: (path: string): Promise<string> => invoke('read_file', { path }),
};
