// The WhatsApp summary of one record: the organisation and the module in bold, then one line per
// filled field, every amount field included.
import type { StructureSettings } from '../storage/settings';
import { value_text } from '../storage/value_text';
import type { FieldValues, ModuleDefinition } from '../catalogue/catalogue_model';
import { format_field_value, is_amount_field, recap_field_label } from '../modules/field_presentation';
import { open_whatsapp } from '../bridge/whatsapp';
import type { StoredCheck } from '../modules/module_view_hooks';
import { not_stored_message, still_stored } from './stored_check';

export const RECAP_SENT = 'WhatsApp ouvert avec le récapitulatif de la fiche.';

export function record_recap_text(module: ModuleDefinition, record: FieldValues, structure: StructureSettings): string {
  const lines = [`*${structure.nomOrganisme} — ${module.objetCentral}*`];
  for (const f of module.champs) {
    const value = record[f.cle];
    const filled = value_text(value).trim() !== '';
    if (!is_amount_field(f.cle, f.type) && !filled) continue;
    lines.push(`- ${recap_field_label(f)} : ${format_field_value(f, value, structure.devise || 'FCFA')}`);
  }
  return lines.join('\n');
}

export async function send_record_whatsapp(module: ModuleDefinition, record: FieldValues, structure: StructureSettings, enregistres?: StoredCheck): Promise<string> {
  if (!(await still_stored([record], enregistres))) return not_stored_message(1);
  // No recipient: WhatsApp lets the user pick the contact.
  await open_whatsapp(record_recap_text(module, record, structure));
  return RECAP_SENT;
}
