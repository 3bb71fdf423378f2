// Page-wide unique ids (not UUIDs): prefix, time, a counter and random characters.
let counter = 0;

export function makeUniqueId(prefix = 'id'): string {
  counter += 1;
  return `${prefix}-${Date.now()}-${counter}-${Math.random().toString(36).slice(2, 11)}`;
}

/** A random UUID from the platform's cryptographic source. */
export function generateUuid(): string {
  return crypto.randomUUID();
}
