import { describe, expect, it, vi } from 'vitest';
import { on_turn_free, take_turn, turn_taken } from './dialog_turn';

describe('the turn of a dialog nobody asked for', () => {
  it('is free only once every hold is given back, each once, and is told so after the focus has had its turn', async () => {
    vi.useFakeTimers();
    try {
      const libre = vi.fn(() => expect(turn_taken()).toBe(false));
      const arreter = on_turn_free(libre);
      const dialogue = take_turn();
      const sauvegarde = take_turn();
      dialogue();
      dialogue();
      expect(turn_taken()).toBe(true);
      await vi.runAllTimersAsync();
      expect(libre).not.toHaveBeenCalled();

      sauvegarde();
      expect(turn_taken()).toBe(false);
      expect(libre).not.toHaveBeenCalled();
      await vi.runAllTimersAsync();
      expect(libre).toHaveBeenCalledTimes(1);

      // Taken again before the word came: nobody is told.
      take_turn()();
      const encore = take_turn();
      await vi.runAllTimersAsync();
      expect(libre).toHaveBeenCalledTimes(1);
      encore();
      arreter();
      await vi.runAllTimersAsync();
      expect(libre).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });
});
