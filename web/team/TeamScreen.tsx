// The owner's team administration screen: sharing on and off, the connected devices, inviting a
// member, the invitation with its code and QR code, the manual code check and the member list.
import type { FormEvent } from 'react';
import { role_label, type Account } from '../storage/accounts';
import { icon_image } from '../ui/icons';
import { ScrollRegion } from '../ui/ScrollRegion';
import type { TeamServerStatus } from '../bridge';
import { qr_svg_data_url } from './qr_code';
import { activity_time, damaged_state_message, ROLE_CHOICES } from './team_admin';
import { digits_only } from './join_flow';
import { session_rows, type TeamAdmin } from './use_team_admin';
import './team.css';

export interface TeamScreenProps {
  admin: TeamAdmin;
  statut: TeamServerStatus;
  comptes: readonly Account[];
  /** The team access report: preview, or print at once; the buttons wait for it when absent. */
  onRapport?: (imprimer: boolean) => void;
}

const submitting = (action: () => Promise<void>) => (e: FormEvent) => {
  e.preventDefault();
  void action();
};

export function TeamScreen({ admin, statut, comptes, onRapport }: TeamScreenProps) {
  const { form, setForm, invitationAffichee: inv } = admin;
  const actif = statut.actif === true;
  const sessions = session_rows(statut);
  const etatEndommage = damaged_state_message(statut);
  const champ = (cle: keyof typeof form) => ({
    value: form[cle],
    onChange: (e: { target: { value: string } }) => setForm((f) => ({ ...f, [cle]: e.target.value })),
  });

  return (
    <section className="talvek-team" data-testid="ecran-equipe">
      <div className="talvek-card talvek-team-card">
        <h2 className="talvek-screen-title">Partage d'équipe Wi-Fi en 3 gestes</h2>
        <p className="talvek-team-text">
          Reliez un collaborateur sur le même Wi-Fi ou partage de connexion en moins de 30 secondes : saisissez son nom, faites-lui taper les 6 chiffres ou
          scanner le QR Code, puis appuyez sur Accepter.
        </p>
        <div className="talvek-team-actions">
          <button type="button" className="talvek-btn" data-testid="btn-pdf-equipe" disabled={!onRapport} onClick={() => onRapport?.(false)}>
            {icon_image('apercu')}
            Aperçu & PDF A4
          </button>
          <button type="button" className="talvek-btn" data-testid="btn-imprimer-equipe" disabled={!onRapport} onClick={() => onRapport?.(true)}>
            {icon_image('imprimer')}
            Imprimer
          </button>
          <span className={`talvek-badge ${actif ? 'vert' : 'gris'}`} data-testid="badge-serveur-wifi">
            {actif ? "Partage d'équipe actif" : 'Partage arrêté'}
          </span>
          <button
            type="button"
            className={`talvek-btn ${actif ? 'destructif' : 'primaire'}`}
            data-testid="btn-toggle-wifi"
            onClick={() => void admin.toggle_team_server()}
          >
            {actif ? 'Arrêter le partage Wi-Fi' : 'Activer le partage Wi-Fi local'}
          </button>
        </div>
        {admin.message && (
          <div className="talvek-alert-info" data-testid="message-equipe">
            {admin.message}
          </div>
        )}
        {etatEndommage && (
          <div className="talvek-error talvek-team-alert" role="alert" data-testid="alerte-etat-endommage">
            {etatEndommage}
          </div>
        )}
        {admin.alerteCodesBloques && (
          <div className="talvek-error" role="alert" data-testid="alerte-codes-bloques">
            {admin.alerteCodesBloques}
          </div>
        )}
        {actif && (
          <div className="talvek-team-box">
            <h3>{`Collaborateurs connectés (${sessions.length})`}</h3>
            {sessions.length === 0 ? (
              <p className="talvek-team-text">Aucun collaborateur connecté pour l'instant. Invitez un membre ci-dessous en saisissant son nom et son rôle.</p>
            ) : (
              <ScrollRegion className="talvek-table-wrap" nom="Collaborateurs connectés">
                <table className="talvek-table">
                  <thead>
                    <tr>
                      <th>Collaborateur</th>
                      <th>Rôle</th>
                      <th>Appareil</th>
                      <th>Dernière activité</th>
                      <th>Action</th>
                    </tr>
                  </thead>
                  <tbody>
                    {sessions.map((s) => (
                      <tr key={s.token}>
                        <td>{`${s.nom_complet} (${s.identifiant})`}</td>
                        <td>{role_label(s.role)}</td>
                        <td>{s.device_label}</td>
                        <td>{activity_time(s.derniere_activite_ms)}</td>
                        <td>
                          <button
                            type="button"
                            className="talvek-btn destructif talvek-btn-compact"
                            onClick={() => void admin.disconnect_device(s.token, `${s.identifiant} (${s.device_label})`)}
                          >
                            Retirer
                          </button>
                        </td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              </ScrollRegion>
            )}
          </div>
        )}
      </div>

      <form
        className="talvek-card talvek-team-card"
        noValidate
        onSubmit={submitting(admin.invite_collaborator)}
      >
        <h3 className="talvek-team-title">Geste 1 — Inviter un collaborateur (nom + rôle, 15 min)</h3>
        <div className="talvek-team-grid">
          <div className="talvek-field">
            <label htmlFor="collab-nom">Nom du collaborateur *</label>
            <input id="collab-nom" className="talvek-input" data-testid="collab-nom" placeholder="Ex. Aline Mabika" {...champ('nom')} />
          </div>
          <div className="talvek-field">
            <label htmlFor="collab-role">Rôle dans l'équipe *</label>
            <select id="collab-role" className="talvek-select" data-testid="collab-role" {...champ('role')}>
              {ROLE_CHOICES.map((r) => (
                <option key={r.valeur} value={r.valeur}>
                  {r.libelle}
                </option>
              ))}
            </select>
          </div>
        </div>
        <details className="talvek-team-options">
          <summary>Options facultatives (WhatsApp ou identifiants initiaux personnalisés)</summary>
          <div className="talvek-team-grid">
            <div className="talvek-field">
              <label htmlFor="collab-id">Identifiant initial</label>
              <input id="collab-id" className="talvek-input" data-testid="collab-id" autoCapitalize="none" {...champ('identifiant')} />
            </div>
            <div className="talvek-field">
              <label htmlFor="collab-pin">PIN initial (6 chiffres)</label>
              <input
                id="collab-pin"
                className="talvek-input"
                data-testid="collab-pin"
                type="password"
                inputMode="numeric"
                autoComplete="off"
                maxLength={6}
                value={form.pin}
                onChange={(e) => setForm((f) => ({ ...f, pin: digits_only(e.target.value) }))}
              />
            </div>
            <div className="talvek-field">
              <label htmlFor="collab-mdp">Mot de passe initial</label>
              <input
                id="collab-mdp"
                className="talvek-input"
                data-testid="collab-mdp"
                type="password"
                autoComplete="new-password"
                placeholder="6 caractères min."
                {...champ('motDePasse')}
              />
            </div>
            <div className="talvek-field">
              <label htmlFor="collab-tel">N° WhatsApp</label>
              <input id="collab-tel" className="talvek-input" type="tel" inputMode="tel" {...champ('telephone')} />
            </div>
            <div className="talvek-field">
              <label htmlFor="collab-reseau">Nom du réseau Wi-Fi ou partage</label>
              <input id="collab-reseau" className="talvek-input" {...champ('reseau')} />
            </div>
          </div>
        </details>
        <button type="submit" className="talvek-btn primaire" data-testid="btn-creer-collab" disabled={admin.invitationEnCours} aria-busy={admin.invitationEnCours}>
          {icon_image('ajouter')}
          Inviter un collaborateur
        </button>
      </form>

      {inv && (
        <div className="talvek-card talvek-team-card talvek-team-invitation" data-testid="bloc-invitation">
          <div className="talvek-team-invitation-text">
            <div>Code court à 6 chiffres (valable 15 minutes) :</div>
            <div className="talvek-team-code" data-testid="code-invitation-genere">
              {inv.code}
            </div>
            <p className="talvek-team-text">
              <strong>Geste 2 :</strong> Sur le même Wi-Fi ou partage de connexion, votre collaborateur touche <strong>Rejoindre mon équipe</strong> puis scanne ce
              QR Code ou tape ces 6 chiffres.
            </p>
            <p className="talvek-team-text">
              <strong>Geste 3 :</strong> Appuyez sur <strong>Accepter</strong>.
            </p>
            <div className="talvek-team-actions">
              <button type="button" className="talvek-btn" onClick={() => void admin.copy_code(inv.code)}>
                {icon_image('copier')}
                Copier le code
              </button>
              <button type="button" className="talvek-btn" onClick={() => void admin.send_on_whatsapp(inv)}>
                {icon_image('partage')}
                Envoyer sur WhatsApp
              </button>
            </div>
          </div>
          <figure className="talvek-team-qr">
            <img src={qr_svg_data_url(inv.lien_local, 200)} width={176} height={176} alt={`QR Code invitation ${inv.code}`} data-testid="qr-invitation-wifi" />
            <figcaption>Scanner pour rejoindre</figcaption>
          </figure>
        </div>
      )}

      <form
        className="talvek-card talvek-team-card"
        noValidate
        onSubmit={submitting(admin.verify_code)}
      >
        <h3 className="talvek-team-title">Vérifier un code d'invitation (15 minutes)</h3>
        <div className="talvek-team-check">
          <input
            className="talvek-input"
            data-testid="input-rejoindre-code"
            inputMode="numeric"
            placeholder="Code à 6 chiffres"
            aria-label="Code à 6 chiffres"
            value={admin.codeAVerifier}
            onChange={(e) => admin.setCodeAVerifier(digits_only(e.target.value))}
          />
          <button type="submit" className="talvek-btn primaire" data-testid="btn-valider-code">
            Valider l'invitation
          </button>
        </div>
      </form>

      <div className="talvek-card talvek-team-card">
        <ScrollRegion className="talvek-table-wrap" nom="Membres de l'équipe">
          <table className="talvek-table talvek-team-members">
            <thead>
              <tr>
                <th>Nom</th>
                <th>Identifiant</th>
                <th>Rôle</th>
                <th>Statut</th>
                <th>Action rapide</th>
              </tr>
            </thead>
            <tbody>
              {comptes.map((c) => (
                <tr key={c.id}>
                  <td>{c.nom_complet}</td>
                  <td>{c.identifiant}</td>
                  <td>{role_label(c.role)}</td>
                  <td>
                    <span className={`talvek-badge ${c.actif ? 'vert' : 'rouge'}`}>{c.actif ? 'Actif' : 'Retiré'}</span>
                  </td>
                  <td>
                    {c.role === 'proprietaire' ? (
                      'Patron'
                    ) : (
                      <span className="talvek-team-row-actions">
                        {c.actif && (
                          <button type="button" className="talvek-btn talvek-btn-compact" onClick={() => void admin.renew_invitation(c)}>
                            Nouveau code
                          </button>
                        )}
                        <button
                          type="button"
                          className={`talvek-btn talvek-btn-compact${c.actif ? ' destructif' : ''}`}
                          data-testid={`btn-retirer-collab-${c.identifiant}`}
                          onClick={() => void admin.toggle_member_access(c)}
                        >
                          {c.actif ? 'Retirer' : 'Réactiver'}
                        </button>
                      </span>
                    )}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </ScrollRegion>
      </div>
      <div className="talvek-team-actions">
        <button type="button" className="talvek-btn" data-testid="btn-exporter-paquet-sync" onClick={() => void admin.export_package()}>
          {icon_image('exporter')}
          Exporter paquet sync (.json)
        </button>
        <label className="talvek-btn talvek-team-file">
          {icon_image('importer')}
          Importer paquet sync (.json)
          <input
            type="file"
            accept="application/json"
            data-testid="input-importer-paquet-sync"
            onChange={(e) => {
              const fichier = e.target.files?.[0];
              e.target.value = '';
              if (fichier) void admin.import_package(fichier);
            }}
          />
        </label>
      </div>
    </section>
  );
}
