// The header bar of the entry screens: icon, publisher's logo on desktops, application name.
import { useRef } from 'react';
import { APP_CONFIG, CERTIFICATE_ISSUER } from '../storage/app_config';
import { APP_LOGO, picture_src } from '../ui/icons';
import { useFittedTitle } from './fitted_title';

export function AppIcon() {
  return <img className="talvek-app-vur-logo" src={picture_src(APP_LOGO)} alt={`Logo VUR ${APP_CONFIG.nom}`} />;
}

export function PublisherBox() {
  return (
    <span className="talvek-publisher-box talvek-desktop-only">
      <img src={CERTIFICATE_ISSUER.logoPng} alt={`Logo ${CERTIFICATE_ISSUER.nom}`} />
    </span>
  );
}

/** The application name as the page's title, fitted on phones. */
export function HeaderTitle() {
  const ref = useRef<HTMLHeadingElement>(null);
  useFittedTitle(ref, 10, 16.5, true);
  return (
    <h1 ref={ref} className="talvek-header-title">
      {APP_CONFIG.nom}
    </h1>
  );
}

export function PlainHeader() {
  return (
    <header className="talvek-header">
      <AppIcon />
      <PublisherBox />
      <HeaderTitle />
    </header>
  );
}
