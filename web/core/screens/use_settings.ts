// The settings screen's state and actions, held by the root so they outlive the screen.
import { useCallback, useRef, useState, type ChangeEvent } from 'react';
import { read_orientation_prefs, reset_orientations, save_orientation, type DocumentOrientationPrefs, type Orientation } from '../../documents/document_prefs';
import type { Account } from '../../storage/accounts';
import type { FoyoraDatabase } from '../../storage/db';
import { structure_with_defaults, type StructureSettings } from '../../storage/settings';
import { apply_form_prefs, default_form_prefs, type FormDisplayPrefs } from '../display_prefs';
import { erase_examples_for, load_examples_for } from './dashboard';
import { LatestPicks } from './latest_picks';
import { account_may } from './owner_rights';
import { SETTINGS_MESSAGES, next_tab, orientation_message, store_structure_settings, type ImageFlag, type ImageKey, type SettingsTab } from './settings';

export interface SettingsContext {
  db: FoyoraDatabase;
  compte: Account | null;
  collaborateur: boolean;
  structure: StructureSettings;
  setStructure: (s: StructureSettings) => void;
  setFormPrefs: (p: FormDisplayPrefs) => void;
  recount_records: () => Promise<void>;
  /** The settings were stored: collaborators get them at once while sharing is on. */
  onEnregistre?: () => void;
}

/** Takes the picked file and clears the input, so the same file can be picked again. */
export function take_picked_file(evenement: ChangeEvent<HTMLInputElement>): File | null {
  const champ = evenement.target;
  const fichier = champ.files?.[0] ?? null;
  champ.value = '';
  return fichier;
}

export function useSettings(ctx: SettingsContext) {
  const { db, compte, collaborateur, structure, setStructure, setFormPrefs, recount_records, onEnregistre } = ctx;
  const [message, setMessage] = useState('');
  const [onglet, setOnglet] = useState<SettingsTab>('tous');
  const [orientations, setOrientations] = useState<DocumentOrientationPrefs>(read_orientation_prefs);

  const permis = useCallback(() => account_may(db, compte, 'peutGererParametres', collaborateur), [db, compte, collaborateur]);
  const utilisateur = compte?.identifiant ?? 'proprietaire';
  // A picture takes seconds to draw: it joins the settings in use once drawn, not those it was picked over.
  const enUsage = useRef(structure);
  enUsage.current = structure;
  const choix = useRef(new LatestPicks<ImageKey>());
  /** The pickers whose picture is being read: each says so until its picture is stored, refused or abandoned. */
  const [lectures, setLectures] = useState<readonly ImageKey[]>([]);
  // Pictures of different pickers are written one after the other, each over the one before.
  const ecritures = useRef<Promise<unknown>>(Promise.resolve());

  const save_structure_settings = useCallback(
    async (reglages: StructureSettings, texte: string = SETTINGS_MESSAGES.enregistre) => {
      if (!(await permis())) return;
      setStructure(structure_with_defaults(reglages));
      try {
        await store_structure_settings(db, reglages, utilisateur);
        setMessage(texte);
        onEnregistre?.();
      } catch {
        // The settings stay in use for this page; the message keeps its previous text.
      }
    },
    [permis, setStructure, db, utilisateur, onEnregistre],
  );

  /** Stores a picture over the settings in use when its turn comes, so that a picture stored meanwhile stays. */
  const store_picture = useCallback(
    (cle: ImageKey, drapeau: ImageFlag, image: string, voulue: () => boolean) => {
      const ecriture = ecritures.current.then(async () => {
        // Another picture of this picker was picked while the writes before this one ran.
        if (!voulue()) return;
        const stockes = await store_structure_settings(db, { ...enUsage.current, [cle]: image, [drapeau]: true }, utilisateur);
        enUsage.current = stockes;
        setStructure(stockes);
        onEnregistre?.();
      });
      ecritures.current = ecriture.catch(() => undefined);
      return ecriture;
    },
    [db, utilisateur, setStructure, onEnregistre],
  );

  const import_settings_image = useCallback(
    async (evenement: ChangeEvent<HTMLInputElement>, cle: ImageKey, drapeau: ImageFlag) => {
      const fichier = take_picked_file(evenement);
      if (!fichier) return;
      const pick = choix.current.start(cle);
      setLectures(choix.current.reading());
      try {
        if (!(await permis())) return;
        // Drawing an image again needs code the first screen never does: it loads with the first image.
        const { prepare_settings_image } = await import('./settings_image');
        const prepare = await prepare_settings_image(fichier, { signal: pick.signal });
        // Another picture was picked meanwhile: this one is neither stored nor announced.
        if (!choix.current.is_current(pick)) return;
        if (!prepare.ok) {
          if ('message' in prepare) setMessage(prepare.message);
          return;
        }
        // Stored first: a refused write keeps the previous image in use.
        await store_picture(cle, drapeau, prepare.image, () => choix.current.is_current(pick));
        if (choix.current.is_current(pick)) setMessage(SETTINGS_MESSAGES.visuelImporte);
      } catch {
        if (choix.current.is_current(pick)) setMessage(SETTINGS_MESSAGES.imageIllisible);
      } finally {
        choix.current.end(pick);
        setLectures(choix.current.reading());
      }
    },
    [permis, store_picture],
  );

  const change_orientation = useCallback((kind: 'fiche' | 'liste' | 'vierge', orientation: Orientation) => {
    setOrientations(save_orientation(kind, orientation));
    setMessage(orientation_message(kind, orientation));
  }, []);

  const restore_orientations = useCallback(() => {
    setOrientations(reset_orientations());
    setMessage(SETTINGS_MESSAGES.orientationsRetablies);
  }, []);

  const change_form_prefs = useCallback(
    (prefs: FormDisplayPrefs, personnalise = true) => {
      apply_form_prefs(prefs, compte?.id, personnalise);
      setFormPrefs(prefs);
    },
    [compte?.id, setFormPrefs],
  );

  const generate_examples = useCallback(async () => {
    try {
      const n = await load_examples_for(db, compte, collaborateur, 'peutGererParametres');
      if (n === null) return;
      await recount_records();
      setMessage(SETTINGS_MESSAGES.exemplesCrees(n));
    } catch {
      // No message of its own: the counts stay as they were.
    }
  }, [db, compte, collaborateur, recount_records]);

  const erase_examples = useCallback(async () => {
    try {
      const n = await erase_examples_for(db, compte, collaborateur);
      if (n === null) return;
      await recount_records();
      setMessage(SETTINGS_MESSAGES.exemplesSupprimes(n));
    } catch {
      // Same as above.
    }
  }, [db, compte, collaborateur, recount_records]);

  /** Entering the screen through navigation shows every section and re-reads the stored orientations. */
  const enter = useCallback(() => {
    setOnglet('tous');
    setOrientations(read_orientation_prefs());
  }, []);

  return {
    message,
    setMessage,
    onglet,
    choisirOnglet: (t: SettingsTab) => setOnglet((courant) => next_tab(courant, t)),
    toutAfficher: () => setOnglet('tous'),
    orientations,
    lectures,
    enter,
    save_structure_settings,
    import_settings_image,
    change_orientation,
    restore_orientations,
    change_form_prefs,
    reset_form_prefs: () => change_form_prefs(default_form_prefs(), false),
    generate_examples,
    erase_examples,
  };
}

export type SettingsState = ReturnType<typeof useSettings>;
