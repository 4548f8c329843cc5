/** Milliseconds since the epoch; injectable so tests can freeze or set back time. */
export type Clock = () => number;

export const system_clock: Clock = () => Date.now();

export function iso_time(ms: number): string {
  return new Date(ms).toISOString();
}
