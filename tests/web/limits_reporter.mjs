// The Vitest layer's summary after its own report, in the browser layer's form (tests/limits.mjs):
// the ten slowest tests against their limits and every test over a third of its limit.
import { relative } from 'node:path';
import { limit_report } from '../limits.mjs';

export default class LimitsReporter {
  onInit(vitest) {
    this.root = vitest.config.root;
  }

  onTestRunEnd(modules) {
    const results = [];
    for (const module of modules) {
      const file = relative(this.root, module.moduleId);
      for (const test of module.children.allTests()) {
        const state = test.result().state;
        const diagnostic = test.diagnostic();
        if (state === 'skipped' || state === 'pending' || !diagnostic) continue;
        results.push({ test: `${file} › ${test.fullName}`, ok: state === 'passed', ms: diagnostic.duration, limit: test.options.timeout });
      }
    }
    if (results.length > 0) console.log(`\n${limit_report(results).join('\n')}`);
  }
}
