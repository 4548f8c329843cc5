import { beforeEach, describe, expect, it } from 'vitest';
import { forget_reopened_form, hold_unsaved_form, peek_reopened_form, publish_unsaved_form, release_held_form, type UnsavedForm } from './unsaved_form';

const formulaire: UnsavedForm = {
  moduleId: 'module3',
  modeFormation: false,
  valeurs: { designation_denree: 'Riz parfumé', valeur_estimee: 12500 },
  enEdition: null,
  baseVersion: null,
  scrollY: 240,
};

describe('a form kept across a lock', () => {
  beforeEach(() => {
    // Nothing held or pending from an earlier case.
    release_held_form('');
    forget_reopened_form();
    publish_unsaved_form(null);
  });

  it('comes back to the account that locked, in its module and mode', () => {
    publish_unsaved_form(formulaire);
    hold_unsaved_form('compte-a');
    expect(release_held_form('compte-a')).toEqual(formulaire);
    expect(peek_reopened_form('module2', false)).toBeNull();
    expect(peek_reopened_form('module3', true)).toBeNull();
    expect(peek_reopened_form('module3', false)).toEqual(formulaire);
    forget_reopened_form();
    expect(peek_reopened_form('module3', false)).toBeNull();
  });

  it('is dropped for good when another account unlocks', () => {
    publish_unsaved_form(formulaire);
    hold_unsaved_form('compte-a');
    expect(release_held_form('compte-b')).toBeNull();
    expect(peek_reopened_form('module3', false)).toBeNull();
    expect(release_held_form('compte-a')).toBeNull();
  });

  it('holds nothing when no form had unsaved input at the lock', () => {
    publish_unsaved_form(formulaire);
    publish_unsaved_form(null);
    hold_unsaved_form('compte-a');
    expect(release_held_form('compte-a')).toBeNull();
  });

  it('keeps the held form over a second lock of the lock screen itself', () => {
    publish_unsaved_form(formulaire);
    hold_unsaved_form('compte-a');
    hold_unsaved_form('compte-a');
    expect(release_held_form('compte-a')).toEqual(formulaire);
  });
});
