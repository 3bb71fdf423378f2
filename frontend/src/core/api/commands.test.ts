import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';

import { describe, expect, it } from 'vitest';

import { MAY_RETURN_NOTHING_COMMANDS } from './bridge';
import type { CommandName, CommandResult } from './invoke';

const repoRoot = path.resolve(__dirname, '../../../..');

// The back end's list: the first quoted name on each line of the array.
function backEndNames(): string[] {
  const text = readFileSync(path.join(repoRoot, 'tests/app/command_names.hpp'), 'utf8');
  return [...text.matchAll(/^\s*\{?\s*"([a-z0-9_]+)"/gm)].map((match) => match[1] ?? '');
}

function commandMapKeys(): string[] {
  const folder = path.join(__dirname, 'commands');
  return readdirSync(folder)
    .filter((name) => name !== 'index.ts')
    .flatMap((name) => {
      // Only the members of the family's `…Commands` interface; record types beside it have keys too.
      const text = readFileSync(path.join(folder, name), 'utf8');
      return [...text.matchAll(/^export interface \w+Commands \{\n([\s\S]*?)^\}/gm)].flatMap((block) => [
        ...(block[1] ?? '').matchAll(/^ {2}([a-z0-9_]+): /gm),
      ]);
    })
    .map((match) => match[1] ?? '');
}

// Compile-time ties: tsc fails the build when a command whose answer admits null is missing from
// the bridge's may-return-nothing set, or the set names a command whose answer never is null.
type Equal<A, B> = (<T>() => T extends A ? 1 : 2) extends <T>() => T extends B ? 1 : 2 ? true : false;
type MayAnswerNull = { [K in CommandName]: null extends CommandResult<K> ? K : never }[CommandName];
type InNothingSet = (typeof MAY_RETURN_NOTHING_COMMANDS)[number];
const nullableAnswersAreTheNothingSet: Equal<MayAnswerNull, InNothingSet> = true;

describe('CommandMap', () => {
  it('has exactly the back end list of command names', () => {
    const expected = backEndNames();
    expect(expected).toHaveLength(327);
    const keys = commandMapKeys();
    expect(new Set(keys).size).toBe(keys.length);
    expect([...keys].sort()).toEqual([...expected].sort());
  });

  it('names only listed commands in the may-return-nothing set', () => {
    const known = new Set(backEndNames());
    expect(MAY_RETURN_NOTHING_COMMANDS.filter((name) => !known.has(name))).toEqual([]);
    expect(new Set(MAY_RETURN_NOTHING_COMMANDS).size).toBe(MAY_RETURN_NOTHING_COMMANDS.length);
    expect(nullableAnswersAreTheNothingSet).toBe(true);
  });
});
