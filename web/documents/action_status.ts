// The status line after a print, save or open action: the bridge's own message, else a fallback;
// a document that cannot be built shows why.
import { error_text } from '../bridge/platform';

export async function action_status(
  run: () => Promise<{ ok: boolean; message?: string }>,
  reussite: string,
  echec: string = reussite,
): Promise<string> {
  try {
    const r = await run();
    return r.message || (r.ok ? reussite : echec);
  } catch (error) {
    return error_text(error);
  }
}
