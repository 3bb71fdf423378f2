// The explorer area. Other areas import from this file only.
export {};
