// Routes the shell's calls to a fake back end, so the bridge's own rules for empty answers and
// failures still apply. Use from a test file as
//   vi.mock('<path>/core/shell', async (original) => (await import('<path>/testing/bridgeMock')).shellMock(await original()));
import type { FakeBackend } from './fakeBackend';

export const bridgeTarget: { backend: FakeBackend | null; label: string } = { backend: null, label: 'main' };

export function shellMock<T extends object>(original: T): T {
  return {
    ...original,
    invoke: (command: string, args?: Record<string, unknown>) => {
      if (!bridgeTarget.backend) throw new Error('no fake back end');
      return bridgeTarget.backend.invoke(command, args);
    },
    currentWindowLabel: () => bridgeTarget.label,
  };
}
