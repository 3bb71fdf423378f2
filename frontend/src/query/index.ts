// The query area. Other areas import from this file only.
export {};
