import { describe, expect, it, vi } from 'vitest';
import { on_turn_given_back, take_turn, turn_taken } from './dialog_turn';

describe('the turn of a conflict dialog', () => {
  it('waits for every dialog, each given back once; one nobody asked for also waits for a save, and listeners hear once the focus had its turn', async () => {
    vi.useFakeTimers();
    try {
      const vus: [boolean, boolean][] = [];
      const arreter = on_turn_given_back(() => vus.push([turn_taken(true), turn_taken(false)]));
      const dialogue = take_turn('dialogue');
      const sauvegarde = take_turn('ecriture');
      expect([turn_taken(true), turn_taken(false)]).toEqual([true, true]);
      dialogue();
      dialogue();
      expect([turn_taken(true), turn_taken(false)]).toEqual([false, true]);
      expect(vus).toEqual([]);
      await vi.runAllTimersAsync();
      expect(vus).toEqual([[false, true]]);

      sauvegarde();
      expect(turn_taken(false)).toBe(false);
      await vi.runAllTimersAsync();
      expect(vus).toEqual([
        [false, true],
        [false, false],
      ]);

      arreter();
      take_turn('dialogue')();
      await vi.runAllTimersAsync();
      expect(vus).toHaveLength(2);
    } finally {
      vi.useRealTimers();
    }
  });
});
