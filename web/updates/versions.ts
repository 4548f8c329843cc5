// Version numbers compared part by part; kept apart from the signature check so the screens that
// only compare versions do not load the Ed25519 code.
function version_parts(version: unknown): number[] {
  let texte = version === undefined || version === null || version === '' ? '0.0.0' : String(version);
  if (texte.startsWith('v') || texte.startsWith('V')) texte = texte.slice(1);
  const morceaux = texte.split('.');
  return [0, 1, 2].map((i) => {
    const chiffres = /^\d+/.exec(morceaux[i] ?? '');
    return chiffres ? parseInt(chiffres[0], 10) : 0;
  });
}

/** 1 when a is newer than b, -1 when older, 0 when equal on the first three parts. */
export function compare_versions(a: unknown, b: unknown): 1 | 0 | -1 {
  const pa = version_parts(a);
  const pb = version_parts(b);
  for (let i = 0; i < 3; i += 1) {
    if (pa[i] > pb[i]) return 1;
    if (pa[i] < pb[i]) return -1;
  }
  return 0;
}
