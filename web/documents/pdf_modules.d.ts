// The engine's browser build and its font store ship without type declarations.
declare module 'pdfmake/build/pdfmake.min.js' {
  const engine: unknown;
  export default engine;
}
declare module 'pdfmake/build/vfs_fonts.js' {
  const vfs: Record<string, string>;
  export default vfs;
}
