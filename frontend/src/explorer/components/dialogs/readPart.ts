// A dialog's part read from the server: while it runs `loading` is set; a failure is shown in the
// dialog and as a notice, in the same words.
import { notify } from '@connections';

import { explorerError } from '../../utils/errors';

export async function readPart<T>(
  setLoading: (loading: boolean) => void,
  setError: (error: string | null) => void,
  read: () => Promise<T>,
  failed: (error: string) => string,
): Promise<T | undefined> {
  setLoading(true);
  setError(null);
  try {
    return await read();
  } catch (failure) {
    const text = failed(explorerError(failure));
    setError(text);
    notify.error(text);
    return undefined;
  } finally {
    setLoading(false);
  }
}
