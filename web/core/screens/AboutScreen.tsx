// The application's identity and its publisher's signed and stamped card; fixed values only.
import type { CSSProperties } from 'react';
import { APP_CONFIG, CERTIFICATE_ISSUER } from '../../storage/app_config';
import { APP_LOGO, icon_image, picture_src } from '../../ui/icons';

const NAVY = '#1D3F91';
const card: CSSProperties = {
  background: '#fff',
  color: '#111318',
  border: '1px solid #CBD5E1',
  borderRadius: 12,
  padding: 18,
  maxWidth: 460,
};

export function AboutScreen({ onOuvrirMisesAJour }: { onOuvrirMisesAJour?: () => void }) {
  const e = CERTIFICATE_ISSUER;
  return (
    <div className="talvek-card" data-testid="ecran-apropos">
      <div style={{ display: 'flex', flexWrap: 'wrap', alignItems: 'center', gap: 14 }}>
        <img
          src={picture_src(APP_LOGO)}
          alt={`Logo VUR ${APP_CONFIG.nom}`}
          width={58}
          height={58}
          style={{ borderRadius: 14, border: '1.5px solid rgba(232,168,8,.6)', boxShadow: '0 6px 16px rgba(11,27,66,.2)' }}
        />
        <span style={{ display: 'inline-flex', background: '#fff', padding: '6px 12px', borderRadius: 10, border: '1px solid #CBD5E1' }}>
          <img src={e.logoPng} alt={`Logo ${e.nom}`} style={{ height: 40, width: 'auto' }} />
        </span>
        <div style={{ flex: '1 1 200px', minWidth: 0 }}>
          <h2 style={{ margin: 0, fontSize: 20 }}>{`À propos — ${APP_CONFIG.nom}`}</h2>
          <div style={{ color: 'var(--talvek-text-muted)', fontSize: 14 }} data-testid="apropos-version">{`Version publique ${APP_CONFIG.version}`}</div>
        </div>
        {onOuvrirMisesAJour && (
          <button type="button" className="talvek-btn primaire" data-testid="btn-apropos-mises-a-jour" style={{ marginLeft: 'auto' }} onClick={onOuvrirMisesAJour}>
            {icon_image('rafraichir', 18)}
            Mises à jour & Nouveautés
          </button>
        )}
      </div>
      <p style={{ lineHeight: 1.5 }}>{APP_CONFIG.finalite}</p>
      <p style={{ lineHeight: 1.7, margin: 0 }}>
        <strong>Version publique :</strong> {APP_CONFIG.version}
        <br />
        <strong>{e.libelleSupport}</strong> {e.telephoneSupport}
        <br />
        <strong>{e.libellePortail}</strong> {e.portailUrl}
      </p>
      <hr style={{ border: 0, borderTop: '1px solid var(--talvek-border)', margin: '16px 0' }} />
      <div style={card}>
        <div style={{ fontSize: 12, fontWeight: 800, color: NAVY, letterSpacing: '0.06em', textTransform: 'uppercase' }}>Éditeur officiel</div>
        <div style={{ fontStyle: 'italic', color: '#475569', fontSize: 13.5, margin: '4px 0 12px' }}>{e.slogan}</div>
        <div style={{ textAlign: 'center' }}>
          <div style={{ fontSize: 11, fontWeight: 800, color: NAVY, letterSpacing: '0.08em' }}>{`POUR ${e.nom}`}</div>
          <div style={{ fontSize: 15, fontWeight: 900 }}>{e.signataireTitre}</div>
          <div style={{ display: 'flex', justifyContent: 'center', alignItems: 'center', gap: 14, minHeight: 96 }}>
            <img src={e.signaturePng} alt={`Signature ${e.signataireNom}`} style={{ height: 82, maxWidth: 148, objectFit: 'contain' }} />
            <img src={e.cachetPng} alt={`Cachet ${e.nom}`} width={98} height={98} />
          </div>
          <div
            style={{
              height: 1.5,
              width: '80%',
              margin: '6px auto',
              background: 'linear-gradient(90deg, transparent, #1D3F91 20%, #E8A808 50%, #1D3F91 80%, transparent)',
            }}
          />
          <div style={{ fontSize: 15, fontWeight: 900, color: NAVY }}>{e.signataireNom}</div>
        </div>
      </div>
    </div>
  );
}
