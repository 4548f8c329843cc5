// Page-side entry for browser tests: the print twin's builder, so a test lays out the very page
// that printing writes into its hidden frame. Bundled on the fly; never part of the application build.
import { build_print_html } from '../../web/documents/print_html';
import { default_structure_settings } from '../../web/storage/settings';

declare global {
  interface Window {
    __FOYORA_TWIN__: typeof twin;
  }
}

const twin = { build_print_html, default_structure_settings };
window.__FOYORA_TWIN__ = twin;
