// A dialog's write to the server: busy while it runs, then its notice; on success the dialog's own
// follow-up (closing, telling the tree).
import { notify } from '@connections';

import { explorerError } from './errors';

export interface WriteNotices {
  success: string;
  /** The failure's notice, given the error's text. */
  failure: (error: string) => string;
}

export async function runWrite(
  setBusy: (busy: boolean) => void,
  write: () => Promise<unknown>,
  notices: WriteNotices,
  after: () => void,
): Promise<void> {
  setBusy(true);
  try {
    await write();
    notify.success(notices.success);
    after();
  } catch (failure) {
    notify.error(notices.failure(explorerError(failure)));
  } finally {
    setBusy(false);
  }
}
