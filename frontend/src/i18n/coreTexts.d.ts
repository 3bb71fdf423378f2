// The build's merged first-screen translations of one language (see vite.config.ts).
declare module 'virtual:core-texts/*' {
  const texts: Record<string, Record<string, unknown>>;
  export default texts;
}
