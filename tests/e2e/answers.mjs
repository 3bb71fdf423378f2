// The page's own reader of query answers, loaded from its source: the tests read a statement
// command's answer as the page does.
import { readFile } from 'node:fs/promises';
import path from 'node:path';

import ts from 'typescript';

import { ROOT } from './program.mjs';

const source = await readFile(path.join(ROOT, 'frontend/src/core/api/queryAnswer.ts'), 'utf8');
const { outputText } = ts.transpileModule(source, {
  compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
});
const reader = await import(`data:text/javascript;base64,${Buffer.from(outputText).toString('base64')}`);

/** The query result an answer stands for ("data" included), as the page reads it. */
export const queryResultOf = reader.queryResultOf;
