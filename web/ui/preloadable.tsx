// A component whose code lives in a chunk of its own. Unlike React.lazy it draws at once, without
// a frame of fallback, when its chunk has already arrived, so a chunk fetched ahead of use (its
// `preload`) costs the screen nothing. Until then it draws the fallback; a chunk that fails to
// load reaches the nearest error boundary as `ChunkUnavailable`, and the next drawing tries again.
import { createElement, useEffect, useReducer, useState, type ComponentType, type ReactNode } from 'react';

/** A component's code could not be fetched: whatever serves the page's files did not answer. */
export class ChunkUnavailable extends Error {
  constructor(cause: unknown) {
    super(String(cause), { cause });
  }
}

export interface Preloadable<P> {
  (props: P): ReactNode;
  /** Fetches the chunk now; resolves once it is there (or has failed, for the next drawing to retry). */
  preload: () => Promise<void>;
}

export function preloadable<P extends object>(load: () => Promise<ComponentType<P>>, fallback: ReactNode = null): Preloadable<P> {
  let loaded: ComponentType<P> | undefined;
  let pending: Promise<ComponentType<P>> | undefined;
  const load_once = () =>
    (pending ??= load().then(
      (component) => (loaded = component),
      (error: unknown) => {
        pending = undefined;
        throw error;
      },
    ));

  function Preloaded(props: P): ReactNode {
    const [, redraw] = useReducer((n: number) => n + 1, 0);
    const [failure, setFailure] = useState<{ error: unknown } | null>(null);
    const drawn = loaded !== undefined;
    useEffect(() => {
      // The chunk may have arrived between this drawing and its effect: it draws again then too.
      if (drawn) return;
      let current = true;
      load_once().then(
        () => current && redraw(),
        (error: unknown) => current && setFailure({ error: new ChunkUnavailable(error) }),
      );
      return () => {
        current = false;
      };
    }, [drawn]);
    if (failure) throw failure.error;
    return loaded ? createElement(loaded, props) : fallback;
  }

  return Object.assign(Preloaded, {
    preload: () =>
      load_once().then(
        () => undefined,
        () => undefined,
      ),
  });
}
