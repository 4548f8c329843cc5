// The owner's sync as the root holds it: its code (the pull, the apply, the snapshot) comes in a
// chunk of its own, fetched the first time sharing needs it, so a member's page and the first
// screen never carry it. The owner's own host always serves that chunk.
import type { ShownTeamData } from './snapshot';
import type { OwnerSync, OwnerSyncDeps } from './sync_owner';

export class OwnerSyncHandle {
  private loading: Promise<OwnerSync> | null = null;

  constructor(private readonly deps: OwnerSyncDeps) {}

  /** The sync itself, made once; a failed fetch is tried again at the next call. */
  private sync(): Promise<OwnerSync> {
    this.loading ??= import('./sync_owner').then(
      ({ OwnerSync }) => new OwnerSync(this.deps),
      (error: unknown) => {
        this.loading = null;
        throw error;
      },
    );
    return this.loading;
  }

  /** Fetches the code ahead of the first run. */
  preload(): void {
    this.sync().catch(() => undefined);
  }

  async snapshot(shown?: ShownTeamData): Promise<string> {
    return (await this.sync()).snapshot(shown);
  }

  /** A run; false when none could be made (its code not fetched this time: the next tick tries again). */
  async owner_pull_and_push(): Promise<boolean> {
    let sync: OwnerSync;
    try {
      sync = await this.sync();
    } catch {
      return false;
    }
    return sync.owner_pull_and_push();
  }
}
