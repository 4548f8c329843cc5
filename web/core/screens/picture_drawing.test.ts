import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { drawn_by_application } from '../../storage/picture_encoding';
import { answering_workers, jpeg_bytes, png_bytes } from '../../storage/picture_testing';
import { JPEG_MAX_SCANS } from '../../storage/picture_header';
import { data_url_bytes, picture_verdict } from '../../storage/pictures';
import { PICTURE_DRAW_LIMIT_MS, PICTURE_READ_LIMIT_MS, draw_off_thread, type DrawingAnswer, type DrawingRequest, type DrawingWorker } from '../../storage/picture_drawing';
import { TOO_SLOW_MESSAGE, prepare_settings_image, redraw_picture } from './settings_image';

/** A worker that answers as it is told, when it is told; it records what it was handed and whether it was ended. */
class FakeWorker implements DrawingWorker {
  onmessage: DrawingWorker['onmessage'] = null;
  onerror: DrawingWorker['onerror'] = null;
  recu: DrawingRequest | null = null;
  termine = false;
  constructor(private readonly script: (w: FakeWorker) => void = () => undefined) {}
  postMessage(message: DrawingRequest): void {
    this.recu = message;
    this.script(this);
  }
  answer(data: DrawingAnswer): void {
    if (!this.termine) this.onmessage?.({ data } as MessageEvent<DrawingAnswer>);
  }
  terminate(): void {
    this.termine = true;
  }
}

const PNG = png_bytes(3000, 1000);
const DRAWN_PNG = png_bytes(1600, 533);

describe('a picture drawn off the page', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('ends a worker that takes longer than the bound to decode, and says the picture is too slow', async () => {
    const worker = new FakeWorker();
    const issue = draw_off_thread(PNG, 'png', { make_worker: () => worker });
    await vi.advanceTimersByTimeAsync(PICTURE_READ_LIMIT_MS - 1);
    expect(worker.termine).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(issue).resolves.toEqual({ etat: 'trop_lente' });
    expect(worker.termine).toBe(true);
  });

  it('ends the worker at once when the picture is no longer wanted, and ignores what it might still answer', async () => {
    const worker = new FakeWorker();
    const abandon = new AbortController();
    const issue = draw_off_thread(PNG, 'png', { make_worker: () => worker, signal: abandon.signal });
    await vi.advanceTimersByTimeAsync(1000);
    expect(worker.termine).toBe(false);
    abandon.abort();
    await expect(issue).resolves.toEqual({ etat: 'abandonnee' });
    expect(worker.termine).toBe(true);
    // Already abandoned: no worker is started.
    const jamais = vi.fn(() => new FakeWorker());
    await expect(draw_off_thread(PNG, 'png', { make_worker: jamais, signal: abandon.signal })).resolves.toEqual({ etat: 'abandonnee' });
    expect(jamais).not.toHaveBeenCalled();
    await expect(prepare_settings_image(new Blob([PNG]), { make_worker: jamais, signal: abandon.signal })).resolves.toEqual({ ok: false, abandonnee: true });
  });

  it('gives a decoded picture the time to be drawn, and ends a worker stuck drawing it', async () => {
    const worker = new FakeWorker((w) => setTimeout(() => w.answer({ etat: 'lue' }), PICTURE_READ_LIMIT_MS - 1));
    const issue = draw_off_thread(PNG, 'png', { make_worker: () => worker });
    await vi.advanceTimersByTimeAsync(PICTURE_READ_LIMIT_MS - 1 + PICTURE_DRAW_LIMIT_MS - 1);
    expect(worker.termine).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(issue).resolves.toEqual({ etat: 'trop_lente' });
  });

  it('hands the worker a copy of the bytes with their type, and takes the drawing back', async () => {
    const worker = new FakeWorker((w) => {
      w.answer({ etat: 'lue' });
      w.answer({ etat: 'dessinee', octets: DRAWN_PNG.slice().buffer });
    });
    const octets = PNG.slice();
    const issue = await draw_off_thread(octets, 'png', { make_worker: () => worker });
    expect(issue).toEqual({ etat: 'dessinee', octets: DRAWN_PNG });
    expect(worker.recu?.type).toBe('image/png');
    expect(new Uint8Array(worker.recu!.octets)).toEqual(PNG);
    expect(worker.recu!.octets).not.toBe(octets.buffer);
    expect(worker.termine).toBe(true);
  });

  it.each<[string, (w: FakeWorker) => void, object]>([
    ['a worker that fails', (w) => w.onerror?.({} as ErrorEvent), { etat: 'illisible' }],
    ['a picture the decoder cannot read', (w) => w.answer({ etat: 'illisible' }), { etat: 'illisible' }],
    ['a picture larger than its header said', (w) => w.answer({ etat: 'trop_grande', largeur: 9000, hauteur: 9000 }), { etat: 'trop_grande', largeur: 9000, hauteur: 9000 }],
  ])('ends %s at once, with why', async (_n, script, attendu) => {
    const worker = new FakeWorker(script);
    await expect(draw_off_thread(PNG, 'png', { make_worker: () => worker })).resolves.toEqual(attendu);
    expect(worker.termine).toBe(true);
  });

  it('says a picture cannot be read where no worker can be made', async () => {
    await expect(
      draw_off_thread(PNG, 'png', {
        make_worker: () => {
          throw new Error('Worker is not defined');
        },
      }),
    ).resolves.toEqual({ etat: 'illisible' });
  });
});

describe('redraw_picture', () => {
  const dessinant = (octets: Uint8Array) => answering_workers(octets).make_worker;

  it.each([
    ['PNG', PNG, DRAWN_PNG, 'data:image/png;base64,'],
    ['progressive JPEG', jpeg_bytes(4000, 3000, { sof: 0xc2, scans: 10 }), jpeg_bytes(1600, 1200), 'data:image/jpeg;base64,'],
  ])('gives a %s the application drew, with its mark, which every door keeps', async (_n, fichier, dessin, debut) => {
    const url = await redraw_picture(fichier, undefined, { make_worker: dessinant(dessin) });
    expect(url.startsWith(debut)).toBe(true);
    expect(drawn_by_application(data_url_bytes(url)!)).toBe(true);
    expect(picture_verdict(url)).toBe('garder');
  });

  it('keeps at no door a drawing in another encoding than the application draws', async () => {
    const url = await redraw_picture(PNG, undefined, { make_worker: dessinant(png_bytes(1600, 533, { entrelace: 1 })) });
    // Marked, yet interlaced: no door keeps it.
    expect(picture_verdict(url)).toBe('redessiner');
  });

  it('names a picture too slow to decode in the picker, and stores nothing', async () => {
    vi.useFakeTimers();
    try {
      const worker = new FakeWorker();
      const prepare = prepare_settings_image(new Blob([png_bytes(5000, 5000, { profondeur: 16, entrelace: 1 })]), { make_worker: () => worker });
      await vi.advanceTimersByTimeAsync(PICTURE_READ_LIMIT_MS);
      await expect(prepare).resolves.toEqual({ ok: false, message: TOO_SLOW_MESSAGE });
      expect(worker.termine).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each<[string, Uint8Array<ArrayBuffer>]>([
    ['a crafted progressive JPEG of thousands of scans', jpeg_bytes(5000, 5000, { sof: 0xc2, scans: 2647 })],
    ['a small JPEG of one scan more than the bound', jpeg_bytes(300, 200, { sof: 0xc2, scans: JPEG_MAX_SCANS + 1 })],
  ])('refuses %s as too slow at once, before any worker is made', async (_n, fichier) => {
    const make_worker = vi.fn(() => new FakeWorker());
    await expect(prepare_settings_image(new Blob([fichier]), { make_worker })).resolves.toEqual({ ok: false, message: TOO_SLOW_MESSAGE });
    expect(make_worker).not.toHaveBeenCalled();
  });

  it('draws a progressive JPEG of as many scans as the bound allows', async () => {
    const { make_worker, faits } = answering_workers(jpeg_bytes(1600, 1600));
    const issue = await prepare_settings_image(new Blob([jpeg_bytes(5000, 5000, { sof: 0xc2, scans: JPEG_MAX_SCANS })]), { make_worker });
    expect(issue).toMatchObject({ ok: true, image: expect.stringMatching(/^data:image\/jpeg;base64,/) });
    expect(faits()).toBe(1);
  });

  it('refuses a picture whose header declares too many pixels before any worker is made', async () => {
    const make_worker = vi.fn(() => new FakeWorker());
    await expect(redraw_picture(png_bytes(16_000, 16_000), undefined, { make_worker })).rejects.toThrow(/^Image trop grande : 16\u202F000 × 16\u202F000 pixels/);
    expect(make_worker).not.toHaveBeenCalled();
  });
});
