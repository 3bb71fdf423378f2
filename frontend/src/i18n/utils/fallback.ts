// A readable text made from a translation key that has no text: connectionFailed gives
// "Connection Failed".
export function friendlyKeyText(key: string): string {
  const path = key.includes(':') ? key.slice(key.indexOf(':') + 1) : key;
  const last = path.split('.').pop() ?? path;
  return last
    .replace(/([A-Z])/g, ' $1')
    .replace(/[_-]/g, ' ')
    .trim()
    .split(/\s+/)
    .filter(Boolean)
    .map((word) => word.charAt(0).toUpperCase() + word.slice(1).toLowerCase())
    .join(' ');
}
