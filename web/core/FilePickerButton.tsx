// A button that opens the system's file picker. A real button, so that Tab reaches it and Enter
// or Space opens the picker; the file input behind it stays hidden.
import { useRef, type ChangeEvent } from 'react';
import { icon_image } from '../ui/icons';

export interface FilePickerButtonProps {
  libelle: string;
  icone: string;
  accept: string;
  /** The test id of the file input, which tests fill directly. */
  testId?: string;
  /** While what was picked is being read: the button says it is busy. */
  occupe?: boolean;
  onChange: (evenement: ChangeEvent<HTMLInputElement>) => void;
}

export function FilePickerButton({ libelle, icone, accept, testId, occupe, onChange }: FilePickerButtonProps) {
  const champ = useRef<HTMLInputElement>(null);
  return (
    <>
      <button type="button" className="talvek-btn" aria-busy={occupe} onClick={() => champ.current?.click()}>
        {icon_image(icone, 18)}
        {libelle}
      </button>
      <input ref={champ} type="file" accept={accept} data-testid={testId} hidden tabIndex={-1} onChange={onChange} />
    </>
  );
}
