// The application's identity, fixed at build from the one configuration file shared with the native host.
import config from '../../app.config.json';
import { PUBLISHER_CACHET_PNG, PUBLISHER_LOGO_PNG, PUBLISHER_SIGNATURE_PNG } from './publisher_images';

export interface AppConfig {
  nom: string;
  finalite: string;
  identifiantPaquet: string;
  prefixeProduit: string;
  version: string;
  clesPubliquesBase64Url: readonly string[];
}

export const APP_CONFIG: Readonly<AppConfig> = Object.freeze({
  nom: config.productName,
  finalite: config.finalite,
  identifiantPaquet: config.identifier,
  prefixeProduit: config.productPrefix,
  version: config.version,
  clesPubliquesBase64Url: Object.freeze([...config.updatePublicKeysBase64Url]),
});

/** The publisher's identity printed on certificates and shown on the about screen. */
export interface CertificateIssuer {
  nom: string;
  slogan: string;
  telephoneSupport: string;
  telephoneSupportChiffres: string;
  portailUrl: string;
  libelleSupport: string;
  libellePortail: string;
  signataireTitre: string;
  signataireNom: string;
  villeEmission: string;
  /** PNG images as data URLs. */
  logoPng: string;
  signaturePng: string;
  cachetPng: string;
}

// A build may override the publisher host; tests read it from the configuration file.
export const PUBLISHER_HOST: string =
  typeof __TALVEK_PUBLISHER_HOST__ === 'string' ? __TALVEK_PUBLISHER_HOST__ : config.publisherHost;

// Fictional publisher values; the portal follows the publisher host.
export const CERTIFICATE_ISSUER: Readonly<CertificateIssuer> = Object.freeze({
  nom: 'TALVEK',
  slogan: 'Des outils simples pour les structures qui prennent soin des autres',
  telephoneSupport: '+242 06 000 00 00',
  telephoneSupportChiffres: '242060000000',
  portailUrl: `https://${PUBLISHER_HOST}/`,
  libelleSupport: 'Assistance WhatsApp :',
  libellePortail: 'Portail éditeur :',
  signataireTitre: 'Le Directeur des formations',
  signataireNom: 'Service Formation TALVEK',
  villeEmission: 'Brazzaville',
  logoPng: PUBLISHER_LOGO_PNG,
  signaturePng: PUBLISHER_SIGNATURE_PNG,
  cachetPng: PUBLISHER_CACHET_PNG,
});
