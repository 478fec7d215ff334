// The interop tests start their echo relay and run their checks as the browser tests do.
export { startRelay, runChecks, withTimeout } from '../../../web/support/harness.mjs';
