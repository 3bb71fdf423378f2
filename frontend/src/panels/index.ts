// The panels area. Other areas import from this file only.
export {};
