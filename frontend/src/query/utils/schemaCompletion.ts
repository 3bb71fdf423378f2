import { schemaCommands } from '../api/queryApi';
import { SchemaCompletionProvider } from './completion';
import { attachCompletionTarget } from './completionContext';

/** One completion provider for the whole page. */
export const schemaCompletion = new SchemaCompletionProvider(schemaCommands);

attachCompletionTarget(schemaCompletion);
