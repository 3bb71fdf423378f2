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

/** JSON.parse, except that integers outside the exact range of a double arrive as their digits. */
export function parseAnswer(text: string): unknown {
  // Almost every answer has no run of 16 digits at all: parse it as it is.
  if (!LONG_DIGIT_RUN.test(text)) return JSON.parse(text);
  return JSON.parse(text.replace(LONG_INTEGER_OR_STRING, quoteUnsafe));
}
