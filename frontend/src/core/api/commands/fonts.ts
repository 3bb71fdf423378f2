// The user's own fonts.

export interface FontsCommands {
  delete_custom_font: { args: { fontName: string }; result: boolean };
  get_custom_fonts: { args: undefined; result: { name: string; family: string; path: string; format: string }[] };
  import_custom_fonts: { args: { fontPaths: string[] }; result: { success: number; failed: number } };
  read_custom_font: { args: { fontName: string }; result: { name: string; format: string; data: string } };
}
