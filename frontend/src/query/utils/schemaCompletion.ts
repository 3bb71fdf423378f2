import { invoke } from '@core';

import { SchemaCompletionProvider } from './completion';
import { attachCompletionTarget } from './completionContext';

/** One completion provider for the whole page. */
export const schemaCompletion = new SchemaCompletionProvider((command, args) => invoke(command, args));

attachCompletionTarget(schemaCompletion);
