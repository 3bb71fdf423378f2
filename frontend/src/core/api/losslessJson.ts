// Answers carry 64-bit integers (InfluxDB and IoTDB INT64 values) as exact decimal digits; a plain
// JSON.parse would round every one past 2^53. Those few become digit strings instead, so the page
// shows and copies what the server holds.

// A JSON string (skipped whole, so digits inside texts are never touched) or an integer literal of
// 16 digits or more that stands alone as a value.
const LONG_INTEGER_OR_STRING = /"(?:[^"\\]|\\.)*"|(?<![\d.eE+-])-?\d{16,}(?![\d.eE])/g;
const LONG_DIGIT_RUN = /\d{16}/;

function quoteUnsafe(token: string): string {
  if (token.charCodeAt(0) === 34 /* " */) return token;
  return Number.isSafeInteger(Number(token)) ? token : `"${token}"`;
}

function unsafe(value: unknown): boolean {
  return typeof value === 'number' && (value > Number.MAX_SAFE_INTEGER || value < -Number.MAX_SAFE_INTEGER);
}

/** Whether a parsed value holds a number past 2^53 (walking it is far quicker than a regex on the text). */
function holdsUnsafeNumber(root: unknown): boolean {
  const stack: unknown[] = [root];
  while (stack.length > 0) {
    const value = stack.pop();
    if (unsafe(value)) return true;
    if (value === null || typeof value !== 'object') continue;
    const items = Array.isArray(value) ? (value as unknown[]) : Object.values(value);
    for (const item of items) {
      if (typeof item === 'number') {
        if (unsafe(item)) return true;
      } else if (item !== null && typeof item === 'object') stack.push(item);
    }
  }
  return false;
}

/** JSON.parse, except that integers outside the exact range of a double arrive as their digits. */
export function parseAnswer(text: string): unknown {
  const value: unknown = JSON.parse(text);
  // Only a number past 2^53 can have been rounded, and almost no answer holds one.
  if (!holdsUnsafeNumber(value) || !LONG_DIGIT_RUN.test(text)) return value;
  return JSON.parse(text.replace(LONG_INTEGER_OR_STRING, quoteUnsafe));
}
