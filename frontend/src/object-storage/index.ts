// The object-storage area. Other areas import from this file only.
export {};
