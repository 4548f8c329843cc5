// Labels end cleanly: no dangling separator or connecting word once a part of them is cut away.

const TAIL_SEPARATORS = /(?:\s*(?:\/|&|-|,|:|;|\.\.\.|…)\s*)+$/u;
// Only a whole word goes, and a word boundary needs an ASCII letter, digit or underscore after the
// space: "à" is never a whole word there, so "Reste à" keeps its "à".
const TAIL_WORD = /\s(?=[A-Za-z0-9_])(?:aux|au|des|de|du|d['’]|l['’]|la|les|le|et|ou|en|pour|par|sur|avec)\s*$/iu;

export function trim_label_tail(texte: string): string {
  let t = String(texte ?? '');
  t = t.replace(TAIL_SEPARATORS, '');
  t = t.replace(TAIL_WORD, '');
  return t.replace(/\s{2,}/gu, ' ').trim();
}
