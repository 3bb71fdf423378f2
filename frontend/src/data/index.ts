// The data area. Other areas import from this file only.
export {};
