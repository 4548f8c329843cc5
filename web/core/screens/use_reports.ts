// The one report preview the root holds at a time, and its status line.
import { useCallback, useState } from 'react';
import { MODULES } from '../../catalogue/catalogue';
import type { Orientation } from '../../documents/document_prefs';
import type { ReportPreview } from '../../documents/reports';
import type { Account } from '../../storage/accounts';
import type { FoyoraDatabase } from '../../storage/db';
import type { JournalEntry } from '../../storage/journal_entry';
import type { StructureSettings } from '../../storage/settings';

// The reports' rows and layouts load with the first report.
const reports_code = () => import('../../documents/reports');

export interface ReportsContext {
  db: FoyoraDatabase;
  collaborateur: boolean;
  tablesCollaborateur: Readonly<Record<string, readonly unknown[]>>;
  structure: StructureSettings;
}

async function local_tables(db: FoyoraDatabase): Promise<Record<string, unknown[]>> {
  const tables: Record<string, unknown[]> = {};
  for (const m of MODULES) tables[m.table] = await db.module_table(m.table).toArray();
  return tables;
}

export function useReports(ctx: ReportsContext) {
  const { db, collaborateur, tablesCollaborateur, structure } = ctx;
  const [apercu, setApercu] = useState<ReportPreview | null>(null);
  const [message, setMessage] = useState('');

  const show = useCallback(
    (rapport: ReportPreview, direct: boolean) => {
      // A direct print shows no message.
      if (direct) {
        // The PDF and print code loads with the first report.
        void import('../../documents/report_actions').then(({ print_report }) => print_report(rapport));
        return;
      }
      setMessage('');
      setApercu(rapport);
    },
    [],
  );

  const open_synthesis_report = useCallback(async () => {
    const { SYNTHESIS_REPORT, synthesis_device, synthesis_figures, synthesis_options } = await reports_code();
    let figures;
    try {
      figures = synthesis_figures(collaborateur ? tablesCollaborateur : await local_tables(db), structure.devise);
    } catch {
      return;
    }
    const appareil = synthesis_device(collaborateur);
    show({ ...SYNTHESIS_REPORT, construireOptions: (o: Orientation) => synthesis_options(structure, figures, appareil, o) }, false);
  }, [collaborateur, tablesCollaborateur, db, structure, show]);

  const open_audit_journal_document = useCallback(
    (entrees: readonly JournalEntry[], messageVerification: string, direct = false) => {
      const copie = [...entrees];
      void reports_code().then(({ AUDIT_REPORT, audit_options }) =>
        show({ ...AUDIT_REPORT, construireOptions: (o: Orientation) => audit_options(copie, messageVerification, structure, o) }, direct),
      );
    },
    [structure, show],
  );

  const open_team_access_document = useCallback(
    (comptes: readonly Account[], serveur: { actif: boolean; url_base?: string }, direct = false) => {
      const copie = [...comptes];
      const etat = { actif: serveur.actif, url_base: serveur.url_base };
      void reports_code().then(({ TEAM_REPORT, team_access_options }) =>
        show({ ...TEAM_REPORT, construireOptions: (o: Orientation) => team_access_options(copie, etat, structure, o) }, direct),
      );
    },
    [structure, show],
  );

  const close = useCallback(() => setApercu(null), []);

  return {
    apercu,
    message,
    setMessage,
    setOrientation: (orientation: Orientation) => setApercu((a) => (a ? { ...a, orientation } : a)),
    close,
    open_synthesis_report,
    open_audit_journal_document,
    open_team_access_document,
  };
}

export type ReportsState = ReturnType<typeof useReports>;
