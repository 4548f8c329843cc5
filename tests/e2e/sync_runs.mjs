// The team's synchronisation runs, seen rather than waited for: a check that something did not
// happen (a held change never went out, nothing opened over a form) holds once the runs that would
// have carried it are seen to have ended, however quick or slow the machine is.

const is_pull = (request) => request.url().endsWith('/__test/invoke') && (request.postData() ?? '').includes('"tirer_mutations_wifi"');

/**
 * Counts `page`'s answers to requests for `path` (whatever their query) from now on. `seen(n)`
 * resolves once n have come, `stop()` stops counting.
 */
function count_answers(page, path, ms) {
  let count = 0;
  const waiting = [];
  const on_response = (r) => {
    if (new URL(r.url()).pathname !== path) return;
    count += 1;
    for (const w of [...waiting]) if (count >= w.n) w.resolve();
  };
  page.on('response', on_response);
  return {
    stop: () => page.off('response', on_response),
    seen(n) {
      if (count >= n) return Promise.resolve();
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`${n} answers to ${path}: ${count} within ${ms} ms`)), ms);
        waiting.push({
          n,
          resolve: () => {
            clearTimeout(timer);
            resolve();
          },
        });
      });
    },
  };
}

/**
 * Resolves once a member's phone has read the owner's data twice from now on: a whole tick of hers
 * (her queue sent, then the read) began and ended meanwhile.
 */
export async function phoneTick(page, ms = 30_000) {
  const reads = count_answers(page, '/api/wifi/snapshot', ms);
  try {
    await reads.seen(2);
  } finally {
    reads.stop();
  }
}

/**
 * Resolves once a join screen waiting for the owner's answer has asked `n` times from now on.
 */
export async function joinPolls(page, n, ms = 30_000) {
  const asks = count_answers(page, '/api/wifi/statut-demande', ms);
  try {
    await asks.seen(n);
  } finally {
    asks.stop();
  }
}

/**
 * Resolves once the owner's page has ended a whole run begun from now on: what the server held
 * when it began is taken in, applied, and the screens told. A run pulls the server's queue slice
 * after slice; a pull answered without `encore` is its last, and the pull that follows starts the
 * next run, so the one before has ended.
 */
export async function ownerRun(page, ms = 30_000) {
  let last_answered = false;
  let ended = false;
  let done;
  const finished = new Promise((resolve) => {
    done = resolve;
  });
  const on_request = (request) => {
    if (!is_pull(request)) return;
    if (last_answered) {
      ended = true;
      done();
    }
  };
  const on_response = async (response) => {
    if (!is_pull(response.request())) return;
    const answer = await response.json().catch(() => null);
    let pulled = null;
    try {
      pulled = JSON.parse(answer?.value ?? 'null');
    } catch {
      // Not a pull's answer: it ends no run.
    }
    if (answer?.ok && pulled?.encore !== true) last_answered = true;
  };
  page.on('request', on_request);
  page.on('response', on_response);
  let timer;
  try {
    await Promise.race([
      finished,
      new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`the owner's page ended no synchronisation run within ${ms} ms`)), ms);
      }),
    ]);
  } finally {
    clearTimeout(timer);
    page.off('request', on_request);
    page.off('response', on_response);
  }
  return ended;
}
