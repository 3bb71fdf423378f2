// Completion from the cached schema of a large database on a long text (goal: within 50 ms).
//   npx vitest bench --run
import { bench, describe } from 'vitest';

import { SchemaCompletionProvider, type InvokeCommand } from '../frontend/src/query/utils/completion';

const MANY = Array.from({ length: 5000 }, (_, index) => `m${index}`);
const invoke: InvokeCommand = async (command) => (command === 'get_measurements' ? MANY : []);
const provider = new SchemaCompletionProvider(invoke);
provider.setContext('c1', 'db', 'influxql');
await provider.loadSchema();
const LONG_TEXT = 'SELECT * FROM x;\n'.repeat(20_000) + 'SELECT * FROM m1';

describe('completion from the cache', () => {
  bench('5,000 measurements, 20,000 statements before the cursor', async () => {
    await provider.provideCompletions({ textBefore: LONG_TEXT, pos: LONG_TEXT.length, explicit: false });
  });
});
