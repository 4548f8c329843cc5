// The team administration screen's rules without React: member identifiers, the invitation form,
// the invitation's address, the manual code check and the texts of the screen.
import type { TeamServerStatus } from '../bridge';
import { rights_for_role, type Account } from '../storage/accounts';
import { check_invitation, join_link, type Invitation } from './invitations';

export const TEAM_SERVER_PORT = 47820;

export const TEAM_MESSAGES = Object.freeze({
  natifSeulement:
    "Le serveur Wi-Fi local intégré s'exécute nativement sur l'application Windows (.exe) et Android (.apk). En aperçu navigateur, utilisez les paquets de synchronisation (.json) ou lancez l'application installée.",
  arrete: 'Partage Wi-Fi local arrêté. Aucun appareil secondaire ne peut plus se connecter.',
  actif: "Partage d'équipe Wi-Fi actif. Invitez un collaborateur ci-dessous : il lui suffit de scanner le QR Code ou de taper les 6 chiffres.",
  echecDemarrage: "Impossible de démarrer le partage d'équipe sur cet appareil : ",
  nomVide: 'Saisissez simplement le nom du collaborateur pour générer son invitation.',
  modePersonnalise:
    'En mode accès personnalisé, renseignez l\'identifiant, un mot de passe (6 caractères min.) et un PIN à 6 chiffres, ou laissez ces 3 champs vides pour le mode rapide en 3 gestes.',
  identifiantPris: 'Cet identifiant existe déjà dans votre équipe : choisissez un autre nom ou réinvitez ce membre.',
  codeInvalide: "Saisissez le code d'invitation à 6 chiffres.",
  codeInconnu: "Aucun code d'invitation correspondant trouvé sur cet appareil maître.",
  codeRefuse: 'Code refusé.',
  codeCopie: 'Code à 6 chiffres copié dans le presse-papiers.',
  decisionImpossible: 'Impossible de traiter cette demande pour le moment.',
  // The sync package's own refusal, for a file the page cannot even read or whose code did not load.
  paquetInvalide: 'Fichier de synchronisation invalide.',
});

/**
 * Only the owner's own account, on the owner's device, runs team administration: checked when the
 * screen opens and again by every action when it runs, since the account may have changed since.
 */
export function may_manage_team(compte: Pick<Account, 'role'> | null | undefined, collaborateur: boolean): boolean {
  return !collaborateur && compte?.role === 'proprietaire' && rights_for_role(compte.role).peutGererEquipe;
}

/**
 * A member withdrawn or given back access. A withdrawn member loses its reconnect secret, so no
 * device of its can reopen a session; a reactivated one keeps its secret or gets a new one.
 */
export function member_with_access_toggled(membre: Account, nouveau_secret: () => string): Account {
  const actif = membre.actif !== true;
  return { ...membre, actif, reconnect_secret: actif ? membre.reconnect_secret || nouveau_secret() : '' };
}

export const ROLE_CHOICES = Object.freeze([
  { valeur: 'gestionnaire', libelle: 'Gestionnaire (écriture + suppression + audit)' },
  { valeur: 'operateur', libelle: 'Opérateur (saisie, sans suppression)' },
  { valeur: 'lecteur', libelle: 'Lecteur (consultation seule)' },
]);

const lower_set = (existants: readonly string[]) => new Set(existants.map((e) => e.toLowerCase()));

/** A quick-mode member's identifier from the name: plain lower-case letters and digits, unique. */
export function identifiant_from_name(nom: string, existants: readonly string[]): string {
  const base =
    nom
      .normalize('NFD')
      .replace(/[\u0300-\u036f]/g, '')
      .toLowerCase()
      .replace(/[^a-z0-9]+/g, '_')
      .replace(/^_+|_+$/g, '')
      .slice(0, 20) || 'equipier';
  const pris = lower_set(existants);
  if (!pris.has(base)) return base;
  let n = 2;
  while (pris.has(`${base}_${n}`)) n++;
  return `${base}_${n}`;
}

export interface InviteForm {
  nom: string;
  role: string;
  identifiant: string;
  pin: string;
  motDePasse: string;
  telephone: string;
}

export type InvitePlan =
  | { erreur: string }
  | { personnalise: boolean; identifiant: string; nom: string; role: string; pin: string; motDePasse: string; telephone: string };

/**
 * What the invitation form asks for. A number left at the bare dialling code the form starts with
 * counts as no number, so the invitation is never addressed to the dialling code alone.
 */
export function plan_invitation(form: InviteForm, existants: readonly string[], prefixe = ''): InvitePlan {
  const nom = form.nom.trim();
  if (!nom) return { erreur: TEAM_MESSAGES.nomVide };
  const personnalise = form.identifiant !== '' || form.motDePasse !== '' || form.pin !== '';
  if (personnalise && (form.identifiant.trim() === '' || form.motDePasse.length < 6 || !/^\d{6}$/.test(form.pin))) {
    return { erreur: TEAM_MESSAGES.modePersonnalise };
  }
  const identifiant = personnalise ? form.identifiant.trim().toLowerCase() : identifiant_from_name(nom, existants);
  if (lower_set(existants).has(identifiant)) return { erreur: TEAM_MESSAGES.identifiantPris };
  const telephone = form.telephone.trim() === prefixe.trim() ? '' : form.telephone.trim();
  return {
    personnalise,
    identifiant,
    nom,
    role: ROLE_CHOICES.some((r) => r.valeur === form.role) ? form.role : 'operateur',
    pin: personnalise ? form.pin : '',
    motDePasse: personnalise ? form.motDePasse : '',
    telephone,
  };
}

/** The server's address when sharing runs and has one, else the page's own origin. */
export function invitation_base_url(statut: Pick<TeamServerStatus, 'actif' | 'url_base'>, origine: string): string {
  return statut.actif && statut.url_base ? statut.url_base : origine;
}

/** Once sharing starts, the shown invitation points at the server, without the quick-mode suffix. */
export function invitation_on_server(invitation: Invitation, url_base: string): Invitation {
  return { ...invitation, lien_local: join_link(url_base, invitation.code, false) };
}

export type CodeCheck = { erreur: string } | { liste: Invitation[]; invitation: Invitation };

/**
 * The owner's manual check of a code. A custom-mode invitation is then used up; a quick-mode one
 * stays usable, since its member still has to join with it and wait for the owner's approval.
 */
export function verify_invitation_code(liste: readonly Invitation[], saisi: string, now: number): CodeCheck {
  const code = saisi.trim();
  if (!/^\d{6}$/.test(code)) return { erreur: TEAM_MESSAGES.codeInvalide };
  const invitation = liste.find((i) => i.code === code);
  if (!invitation) return { erreur: TEAM_MESSAGES.codeInconnu };
  const verdict = check_invitation(invitation, code, now);
  if (!verdict.valide) return { erreur: verdict.raison || TEAM_MESSAGES.codeRefuse };
  if (invitation.express === true) return { liste: [...liste], invitation };
  return { liste: liste.map((i) => (i.code === code ? { ...i, statut: 'consommee' } : i)), invitation };
}

const two = (n: number) => String(n).padStart(2, '0');

/** A session's last activity as local time, hours, minutes and seconds. */
/** The codes the server blocked after a flood of wrong codes, as the status reports them. */
export function blocked_codes(statut: Pick<TeamServerStatus, 'codes_epuises'>): string[] {
  const codes = Array.isArray(statut.codes_epuises) ? statut.codes_epuises : [];
  return codes.filter((c): c is string => typeof c === 'string' && /^\d{6}$/.test(c));
}

/**
 * What the owner reads when codes were blocked: which ones, for whom, and how to let the
 * newcomer in (a new code has a guess budget of its own). Empty when none is blocked.
 */
export function blocked_codes_message(codes: readonly string[], invitations: readonly unknown[]): string {
  const liste = invitations.filter((i): i is Invitation => !!i && typeof i === 'object' && typeof (i as Invitation).code === 'string');
  const nommes: string[] = [];
  for (const code of codes) {
    const inv = liste.find((i) => i.code === code);
    // A member who already has a newer code that works needs nothing more.
    const renouvele =
      inv !== undefined &&
      liste.some((j) => j.collaborateur_id === inv.collaborateur_id && !codes.includes(j.code) && String(j.cree_le) > String(inv.cree_le));
    if (renouvele) continue;
    const nom = inv ? inv.nom_complet || inv.identifiant : '';
    nommes.push(nom ? `${code} (${nom})` : code);
  }
  if (nommes.length === 0) return '';
  return nommes.length === 1
    ? `Le code d'invitation ${nommes[0]} est bloqué : trop de codes erronés ont été essayés depuis le réseau, et personne ne peut plus rejoindre l'équipe avec lui. Créez un nouveau code avec « Nouveau code » dans la liste des membres ci-dessous.`
    : `Les codes d'invitation ${nommes.join(', ')} sont bloqués : trop de codes erronés ont été essayés depuis le réseau, et personne ne peut plus rejoindre l'équipe avec eux. Créez de nouveaux codes avec « Nouveau code » dans la liste des membres ci-dessous.`;
}

/**
 * What the owner reads when the server found its saved state damaged at start and kept the file
 * aside: that it happened, where the file is, and that members' changes may be missing. Empty
 * when the status reports nothing.
 */
export function damaged_state_message(statut: Pick<TeamServerStatus, 'fichier_etat_endommage'>): string {
  const fichier = typeof statut.fichier_etat_endommage === 'string' ? statut.fichier_etat_endommage.trim() : '';
  if (fichier === '') return '';
  return `L'état enregistré du partage d'équipe était endommagé au démarrage : le fichier a été mis de côté sous le nom « ${fichier} », sans être effacé. Des modifications envoyées par les collaborateurs et qui attendaient sur le serveur peuvent manquer : vérifiez leurs dernières saisies.`;
}

export function activity_time(ms: unknown): string {
  const d = new Date(Number(ms) || 0);
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

export const invite_message = (personnalise: boolean, nom: string, code: string): string =>
  personnalise
    ? `Collaborateur créé (premier accès protégé). Invitation ${code} valable 15 minutes prête.`
    : `Invitation prête pour ${nom} : code ${code} (valable 15 minutes). Dès qu'il le saisit, appuyez sur Accepter.`;

export const error_text = (e: unknown): string => (e instanceof Error ? e.message : String(e ?? ''));

/** A device the server could not disconnect: said with the system's text, when it gives one. */
export function disconnect_failed_message(libelle: string, erreur: unknown): string {
  const texte = error_text(erreur).trim();
  return `Impossible de déconnecter l'appareil « ${libelle} »${texte ? ` : ${texte}` : '.'}`;
}
