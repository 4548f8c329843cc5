// Images the user picks (logo, signature, stamp) are kept as data URLs.

/** A picked file's content as a data URL text. */
export function read_file_as_data_url(fichier: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const echec = () => reject(new Error('Lecture du fichier impossible.'));
    try {
      const lecteur = new FileReader();
      lecteur.onload = () => (typeof lecteur.result === 'string' ? resolve(lecteur.result) : echec());
      lecteur.onerror = echec;
      lecteur.readAsDataURL(fichier);
    } catch {
      echec();
    }
  });
}
