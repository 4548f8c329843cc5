// The frame around every screen once a user is in: header, drawers, sidebar, bottom bar, context bar.
import { useRef, type MouseEvent, type ReactNode } from 'react';
import type { Account, RoleRights } from '../storage/accounts';
import { MODULES } from '../catalogue/catalogue';
import type { ModuleDefinition } from '../catalogue/catalogue_model';
import type { Theme } from './display_prefs';
import { icon_image } from '../ui/icons';
import { useModalDialog } from '../ui/modal_dialog';
import { useLostFocus } from '../ui/view_focus';
import { SCREENS, type NavState, type ScreenId } from './navigation';
import { AppIcon, HeaderTitle, PublisherBox } from './PlainHeader';

export interface ShellProps {
  nav: NavState;
  compte: Account;
  droits: RoleRights;
  collaborateur: boolean;
  theme: Theme;
  sidebarRepliee: boolean;
  modeFormation: boolean;
  rappelMiseAJour: boolean;
  aller: (ecran: ScreenId, viderHistorique?: boolean) => void;
  ouvrirModule: (id: string) => void;
  demanderRetour: () => void;
  basculerTheme: () => void;
  basculerTiroir: (tiroir: 'modules' | 'plus') => void;
  fermerTiroirs: () => void;
  basculerSidebar: () => void;
  verrouiller: () => void;
  quitterFormation: () => void;
  dialogues: ReactNode;
  /** The collaborator's status banner, on every screen of a collaborator's device. */
  banniere?: ReactNode;
  children: ReactNode;
}

type Entry = {
  cle: string;
  icone: string;
  libelle: string;
  actif: boolean;
  action: () => void;
  point?: boolean;
  destructif?: boolean;
};

function UpdateDot() {
  return <span className="talvek-maj-dot" title="Pensez à vérifier les mises à jour si vous le souhaitez" aria-hidden="true" />;
}

function MenuItem({ e }: { e: Entry }) {
  return (
    <button
      type="button"
      className={`talvek-menu-item${e.actif ? ' actif' : ''}${e.destructif ? ' destructif' : ''}`}
      aria-current={e.actif ? 'page' : undefined}
      onClick={e.action}
    >
      {icon_image(e.icone)}
      <span>{e.libelle}</span>
      {e.point && <UpdateDot />}
    </button>
  );
}

function DrawerBar({ titre, fermer }: { titre: string; fermer: () => void }) {
  return (
    <div className="talvek-drawer-bar">
      <button type="button" className="talvek-drawer-bar-btn" onClick={fermer}>
        {icon_image('chevron-gauche', 18)}
        Retour
      </button>
      <span className="talvek-drawer-bar-title">{titre}</span>
      <button type="button" className="talvek-drawer-bar-btn" onClick={fermer}>
        {icon_image('fermer', 18)}
        Fermer
      </button>
    </div>
  );
}

/**
 * A drawer of the menus is modal while open: it takes the focus, keeps Tab inside, and Escape, its
 * bar or a tap beside it closes it and gives the focus back to the button that opened it.
 */
function Drawer({ nom, classe, fermer, children }: { nom: string; classe: string; fermer: () => void; children: ReactNode }) {
  const boite = useRef<HTMLDialogElement>(null);
  useModalDialog(boite, fermer);
  // A tap on the window beside the drawer reaches the dialog itself, outside its box.
  const a_cote = (e: MouseEvent<HTMLDialogElement>) => {
    if (e.target !== e.currentTarget) return;
    const r = e.currentTarget.getBoundingClientRect();
    if (e.clientX < r.left || e.clientX > r.right || e.clientY < r.top || e.clientY > r.bottom) fermer();
  };
  return (
    <dialog ref={boite} className={`talvek-menu-panel ${classe}`} role="dialog" aria-modal="true" aria-label={nom} onClick={a_cote}>
      <nav aria-label={nom}>{children}</nav>
    </dialog>
  );
}

const Section = ({ titre }: { titre: string }) => <div className="talvek-menu-section-lbl">{titre}</div>;

export function Shell(p: ShellProps) {
  const { nav, droits, collaborateur } = p;
  const proprietaire = !collaborateur;
  const ecran = SCREENS[nav.ecran];
  const module_actif = (m: ModuleDefinition) => nav.ecran === 'module' && nav.moduleId === m.id;
  const theme_icone = p.theme === 'clair' ? 'mode-sombre' : 'mode-clair';
  const theme_libelle = p.theme === 'clair' ? 'Mode sombre' : 'Mode clair';
  const verrou_libelle = collaborateur ? 'Déconnexion Wi-Fi' : 'Verrouiller la session';
  // A screen opened from a control that goes with the last one (a drawer's item, a form) takes the
  // focus; so does one chosen from the sidebar, the bottom bar or the header, which stay in view.
  const principal = useRef<HTMLElement>(null);
  const choisi = useLostFocus(principal, `${nav.ecran}:${nav.moduleId}:${nav.passage}`);
  const aller = (cible: ScreenId, vider?: boolean) => {
    choisi();
    p.aller(cible, vider);
  };
  const ouvrir_module = (id: string) => {
    choisi();
    p.ouvrirModule(id);
  };

  const vers = (cible: ScreenId, libelle: string, icone: string, extra: Partial<Entry> = {}): Entry => ({
    cle: cible,
    icone,
    libelle,
    actif: nav.ecran === cible,
    action: () => aller(cible),
    ...extra,
  });
  const accueil = (libelle: string): Entry => vers('accueil', libelle, 'accueil', { action: () => aller('accueil', true) });
  const module_entree = (m: ModuleDefinition): Entry => ({ cle: m.id, icone: m.icone, libelle: m.nom, actif: module_actif(m), action: () => ouvrir_module(m.id) });

  // The administration entries, in drawer order, each where the account may open it.
  const outils = (tiroir: 'modules' | 'plus'): Entry[] =>
    [
      droits.peutGererParametres && proprietaire ? vers('parametres', 'Paramètres', 'parametres') : null,
      proprietaire ? vers('mises_a_jour', 'Mises à jour & Nouveautés', 'rafraichir', { point: p.rappelMiseAJour }) : null,
      droits.peutGererEquipe && proprietaire ? vers('equipe', 'Équipe & Wi-Fi', 'equipe') : null,
      droits.peutVoirAudit && proprietaire ? vers('journal', tiroir === 'modules' ? 'Journal SHA-256' : 'Audit SHA-256', 'journal') : null,
      vers('formation', 'Formation', 'formation'),
      vers('aide', tiroir === 'modules' ? 'Aide interactive' : 'Aide', 'aide'),
      vers('apropos', 'À propos', 'info'),
    ].filter((e): e is Entry => e !== null);
  const theme_entree: Entry = { cle: 'theme', icone: theme_icone, libelle: theme_libelle, actif: false, action: () => { p.basculerTheme(); p.fermerTiroirs(); } };
  const verrou = (libelle: string): Entry => ({ cle: 'verrou', icone: 'cadenas', libelle, actif: false, action: p.verrouiller, destructif: true });

  const sidebar: (Entry & { court?: string })[] = [
    accueil('Accueil'),
    ...MODULES.map((m) => ({ ...module_entree(m), court: m.nomCourt || m.nom })),
    ...(droits.peutGererEquipe && proprietaire ? [vers('equipe', 'Équipe', 'equipe')] : []),
    ...(droits.peutVoirAudit && proprietaire ? [vers('journal', 'Audit', 'journal')] : []),
    vers('formation', 'Formation', 'formation'),
    vers('aide', 'Aide', 'aide'),
    ...(proprietaire ? [{ ...vers('mises_a_jour', 'Mises à jour', 'rafraichir', { point: p.rappelMiseAJour }), court: 'MAJ' }] : []),
    vers('apropos', 'À propos', 'info'),
  ];

  const barre_cachee = !ecran.afficherBarreInferieure || (nav.ecran === 'module' && nav.sousVue !== 'liste');

  return (
    <div className="talvek-shell">
      {p.banniere}
      {p.modeFormation && (
        <div className="talvek-banner-formation talvek-no-print">
          <span>Mode formation — Données fictives isolées</span>
          <button type="button" className="talvek-btn talvek-btn-compact" onClick={p.quitterFormation}>
            Revenir au mode opérationnel
          </button>
        </div>
      )}
      <header className="talvek-header">
        {nav.ecran !== 'accueil' && (
          <button type="button" className="talvek-vur-menu-btn talvek-tablet-only" aria-label="Retour" onClick={p.demanderRetour}>
            {icon_image('chevron-gauche')}
          </button>
        )}
        <button
          type="button"
          className="talvek-vur-menu-btn talvek-mobile-tablet-only"
          aria-label="Menu principal"
          aria-expanded={nav.tiroirModules}
          onClick={() => p.basculerTiroir('modules')}
        >
          {icon_image('menu')}
          <span className="talvek-header-menu-txt">Modules</span>
        </button>
        <button type="button" className="talvek-vur-menu-btn talvek-desktop-only" onClick={p.basculerSidebar}>
          {icon_image('menu')}
          <span>{p.sidebarRepliee ? 'Afficher menu' : 'Masquer menu'}</span>
        </button>
        <AppIcon />
        <PublisherBox />
        <HeaderTitle />
        <div className="talvek-header-end">
          <button type="button" className="talvek-vur-menu-btn talvek-hide-phone" aria-label="Changer de thème" onClick={p.basculerTheme}>
            {icon_image(theme_icone)}
          </button>
          {droits.peutGererParametres && proprietaire && (
            <button type="button" className="talvek-vur-menu-btn talvek-hide-phone" aria-label="Paramètres" onClick={() => aller('parametres')}>
              {icon_image('parametres')}
            </button>
          )}
          <button
            type="button"
            className="talvek-vur-lock-btn"
            aria-label={collaborateur ? 'Déconnecter la session Wi-Fi' : 'Verrouiller la session'}
            title={`${collaborateur ? 'Déconnexion' : 'Verrouiller'} (${p.compte.identifiant})`}
            onClick={p.verrouiller}
          >
            {icon_image('cadenas')}
          </button>
        </div>
      </header>

      {nav.tiroirModules && (
        <Drawer nom="Menu principal" classe="modules" fermer={p.fermerTiroirs}>
          <DrawerBar titre="Modules" fermer={p.fermerTiroirs} />
          <Section titre="Navigation" />
          <MenuItem e={accueil('Tableau de bord')} />
          <Section titre="Modules métier" />
          {MODULES.map((m) => (
            <MenuItem key={m.id} e={module_entree(m)} />
          ))}
          <Section titre="Compte, Outils & Administration" />
          {outils('modules').map((e) => (
            <MenuItem key={e.cle} e={e} />
          ))}
          <Section titre="Session & Affichage" />
          <MenuItem e={theme_entree} />
          <MenuItem e={verrou(verrou_libelle)} />
        </Drawer>
      )}

      <div className="talvek-layout">
        <nav className={`talvek-sidebar${p.sidebarRepliee ? ' replie' : ''}`} aria-label="Navigation principale">
          {sidebar.map((e) => (
            <button
              key={e.cle}
              type="button"
              className={`talvek-nav-btn${e.actif ? ' actif' : ''}`}
              title={e.libelle}
              aria-current={e.actif ? 'page' : undefined}
              onClick={e.action}
            >
              {icon_image(e.icone)}
              <span className="nav-label nav-label-full">{e.libelle}</span>
              <span className="nav-label nav-label-short">{e.court ?? e.libelle}</span>
              {e.point && <UpdateDot />}
            </button>
          ))}
        </nav>
        <main ref={principal} className="talvek-main">
          {ecran.afficherBarreContextuelle && (
            <div className="talvek-ctx-bar talvek-no-print">
              <button type="button" className="talvek-ctx-back" onClick={p.demanderRetour}>
                {icon_image('chevron-gauche', 18)}
                Retour
              </button>
              <span className="talvek-ctx-title">{ecran.titreDefaut}</span>
              {ecran.afficherBoutonAccueil ? (
                <button type="button" className="talvek-ctx-end" onClick={() => p.aller('accueil', true)}>
                  {icon_image('accueil', 18)}
                  Accueil
                </button>
              ) : (
                <span style={{ width: 56 }} />
              )}
            </div>
          )}
          {p.children}
        </main>
      </div>

      {p.dialogues}

      {nav.tiroirPlus && (
        <Drawer nom="Menu Plus" classe="plus" fermer={p.fermerTiroirs}>
          <DrawerBar titre="Plus" fermer={p.fermerTiroirs} />
          <Section titre="Autres modules" />
          {MODULES.slice(3).map((m) => (
            <MenuItem key={m.id} e={module_entree(m)} />
          ))}
          <Section titre="Compte, Outils & Administration" />
          <MenuItem e={accueil('Tableau de bord')} />
          {outils('plus').map((e) => (
            <MenuItem key={e.cle} e={e} />
          ))}
          <Section titre="Affichage & Session" />
          <MenuItem e={theme_entree} />
          <MenuItem e={verrou(collaborateur ? 'Déconnexion Wi-Fi' : 'Verrouiller')} />
        </Drawer>
      )}

      <nav className={`talvek-bottom-nav${barre_cachee ? ' talvek-bnav-hidden' : ''}`} aria-label="Navigation mobile">
        {MODULES.slice(0, 3).map((m) => (
          <button key={m.id} type="button" className={`talvek-bottom-btn${module_actif(m) ? ' actif' : ''}`} onClick={() => ouvrir_module(m.id)}>
            {icon_image(m.icone, 22)}
            <span>{m.nomCourt || m.nom}</span>
          </button>
        ))}
        <button type="button" className={`talvek-bottom-btn${nav.tiroirPlus ? ' actif' : ''}`} onClick={() => p.basculerTiroir('plus')}>
          {icon_image('bouton-plus', 22)}
          <span>Plus</span>
        </button>
      </nav>
    </div>
  );
}
