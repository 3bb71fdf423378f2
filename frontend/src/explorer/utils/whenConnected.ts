// Waits for a connection that is being connected: what opens after the connect (an object store's
// tab) waits for the outcome instead of racing it.
import { useConnectionStore } from '@connections';

/** A connect takes at most this long before it is given up on here (its own time limits are shorter). */
const LIMIT_MS = 120_000;

/** True once the connection is connected; false when its connect fails or does not end in time. */
export function whenConnected(connectionId: string, limitMs = LIMIT_MS): Promise<boolean> {
  return new Promise((resolve) => {
    let seenConnecting = false;
    let stop = (): void => {};
    const timer = setTimeout(() => {
      stop();
      resolve(false);
    }, limitMs);
    const settle = (connected: boolean) => {
      clearTimeout(timer);
      stop();
      resolve(connected);
    };
    const check = (): boolean => {
      const store = useConnectionStore.getState();
      const status = store.connectionStatuses[connectionId]?.status;
      if (store.isConnectionConnected(connectionId)) {
        settle(true);
        return true;
      }
      if (status === 'connecting') seenConnecting = true;
      else if (status === 'error' || (seenConnecting && status === 'disconnected')) {
        settle(false);
        return true;
      }
      return false;
    };
    if (check()) return;
    stop = useConnectionStore.subscribe(() => void check());
  });
}
