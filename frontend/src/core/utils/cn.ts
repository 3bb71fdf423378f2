import { type ClassValue, clsx } from 'clsx';
import { twMerge } from 'tailwind-merge';

/** Joins truthy class values, then drops earlier utility classes that a later one overrides. */
export function mergeClassNames(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}

/** Short name of `mergeClassNames`, as the component layer writes it. */
export const cn = mergeClassNames;
