// Labels end cleanly: no dangling separator or connecting word once a part of them is cut away.

const TAIL_SEPARATORS = /(?:\s*(?:\/|&|-|,|:|;|\.\.\.|…)\s*)+$/u;
const TAIL_WORD = /(?:^|\s)(?:aux|au|des|de|du|d['’]|l['’]|la|les|le|et|ou|en|à|pour|par|sur|avec)\s*$/iu;

export function trim_label_tail(texte: string): string {
  let t = String(texte ?? '');
  t = t.replace(TAIL_SEPARATORS, '');
  t = t.replace(TAIL_WORD, (m) => (/^\s/u.test(m) ? '' : m));
  return t.replace(/\s{2,}/gu, ' ').trim();
}
