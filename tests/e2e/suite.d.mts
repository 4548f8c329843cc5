// What the front end's tests read of the browser suite's runner.
export function in_claim_order<T extends { label: string; limit: number }>(tests: T[], last?: Record<string, number>): T[];
