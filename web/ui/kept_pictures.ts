// The copies a member's page keeps of the icons and of the application's logo, fetched while the
// owner's PC, which serves them, answers. Fetched with the screens' code, not with the first script.
import { APP_LOGO, icon_path, keep_picture, picture_src } from './icons';

/** Every icon of the icon folder (web/public/icones). */
export const ICON_NAMES: readonly string[] = Object.freeze([
  'accueil', 'aide', 'ajouter', 'alerte', 'annuler', 'apercu', 'archive', 'balance', 'banque', 'billet',
  'bouton-plus', 'cadenas', 'calendrier', 'camion', 'carte', 'categorie', 'certificat', 'check',
  'chevron-bas', 'chevron-droite', 'chevron-gauche', 'cle', 'client', 'cloche', 'code-qr', 'colis', 'compte',
  'copier', 'corbeille', 'crayon', 'dashboard', 'deconnexion', 'diplome', 'document', 'dossier', 'entrepot',
  'equipe', 'exporter', 'facture', 'fermer', 'filtre', 'formation', 'horloge', 'importer', 'imprimer',
  'info', 'inventaire', 'journal', 'liste', 'menu', 'mode-clair', 'mode-sombre', 'paiement', 'parametres',
  'partage', 'rafraichir', 'recherche',
]);

/**
 * Fetches each icon and the logo not kept yet and keeps a copy in the page. One that cannot be
 * fetched now is fetched again at the next call.
 */
export function keep_pictures(): Promise<void> {
  const chemins = [APP_LOGO, ...ICON_NAMES.map(icon_path)].filter((c) => picture_src(c) === c);
  return Promise.all(
    chemins.map(async (chemin) => {
      try {
        const reponse = await fetch(chemin);
        if (!reponse.ok) return;
        const texte = await reponse.text();
        if (texte.includes('<svg')) keep_picture(chemin, `data:image/svg+xml;charset=utf-8,${encodeURIComponent(texte)}`);
      } catch {
        // Tried again at the next call.
      }
    }),
  ).then(() => undefined);
}
