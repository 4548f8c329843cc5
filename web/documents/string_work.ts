// Test support: counts the characters that string methods read or build while code runs, so a test
// can tell work that grows with what is kept from work that grows with the whole input, on any
// machine. Indexing (text[i]) and `+` are not seen: the code measured reads through charCodeAt,
// indexOf, slice and the like, as the documents' code does.

type Counter = (text: string, args: unknown[], result: unknown) => number;

const length_of = (value: unknown) => (typeof value === 'string' ? value.length : 0);
const one: Counter = () => 1;
const whole: Counter = (text) => text.length;
const built: Counter = (_text, _args, result) => length_of(result);
const from_position = (text: string, args: unknown[]) => Math.max(0, Math.min(text.length, Number(args[1] ?? 0) || 0));
/** A search reads from its start up to the end of what it found, or to the end of the text. */
const searched: Counter = (text, args, result) =>
  (typeof result === 'number' && result >= 0 ? result + length_of(args[0]) : text.length) - from_position(text, args);

const STRING_METHODS: Record<string, Counter> = {
  at: one,
  charAt: one,
  charCodeAt: one,
  codePointAt: one,
  indexOf: searched,
  includes: (text, args) => text.length - from_position(text, args),
  lastIndexOf: whole,
  startsWith: (_text, args) => length_of(args[0]),
  endsWith: (_text, args) => length_of(args[0]),
  slice: built,
  substring: built,
  substr: built,
  concat: built,
  repeat: built,
  padStart: built,
  padEnd: built,
  trim: whole,
  trimStart: whole,
  trimEnd: whole,
  toLowerCase: whole,
  toUpperCase: whole,
  normalize: whole,
  split: whole,
  replace: whole,
  replaceAll: whole,
  match: whole,
  matchAll: whole,
  search: whole,
  localeCompare: whole,
};

interface Meter {
  work: () => number;
  stop: () => void;
}

function start_meter(): Meter {
  let work = 0;
  const originals: [object, PropertyKey, unknown][] = [];
  const wrap = (owner: object, key: PropertyKey, count: (self: unknown, args: unknown[], result: unknown) => number) => {
    const original = Reflect.get(owner, key) as (...args: unknown[]) => unknown;
    originals.push([owner, key, original]);
    Reflect.set(owner, key, function (this: unknown, ...args: unknown[]) {
      const result = original.apply(this, args);
      work += count(this, args, result);
      return result;
    });
  };
  for (const [name, count] of Object.entries(STRING_METHODS)) {
    wrap(String.prototype, name, (self, args, result) => count(String(self), args, result));
  }
  wrap(String.prototype, Symbol.iterator, (self) => String(self).length);
  wrap(Array.prototype, 'join', (_self, _args, result) => length_of(result));
  wrap(JSON, 'stringify', (_self, _args, result) => length_of(result));
  return {
    work: () => work,
    stop: () => {
      for (const [owner, key, original] of originals.reverse()) Reflect.set(owner, key, original);
    },
  };
}

/** The characters string methods touched while `run` ran, with its result. */
export function string_work<T>(run: () => T): { result: T; work: number } {
  const meter = start_meter();
  try {
    const result = run();
    return { result, work: meter.work() };
  } finally {
    meter.stop();
  }
}

/** The same for code that is awaited. */
export async function string_work_async<T>(run: () => Promise<T>): Promise<{ result: T; work: number }> {
  const meter = start_meter();
  try {
    const result = await run();
    return { result, work: meter.work() };
  } finally {
    meter.stop();
  }
}
