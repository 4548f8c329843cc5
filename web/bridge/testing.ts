// Test double of the native layers: installs a desktop invoker or an Android plug-in on the
// global object the bridge looks at, and records the calls.
import type { AndroidBridge } from './platform';

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown> | undefined;
}

/** The global object, where tests put or remove what a native layer would define. */
export function native_globals(): Record<string, unknown> {
  return globalThis as unknown as Record<string, unknown>;
}

/** A desktop invoker answering through `handler`; a thrown or rejected text becomes the rejection. */
export function install_desktop_invoker(
  handler: (cmd: string, args: Record<string, unknown> | undefined) => unknown,
  where: 'shell' | 'internals' = 'shell',
): RecordedCall[] {
  const calls: RecordedCall[] = [];
  const invoke = async (cmd: string, args?: Record<string, unknown>) => {
    calls.push({ cmd, args });
    return handler(cmd, args);
  };
  const globals = native_globals();
  if (where === 'shell') globals.__TALVEK_SHELL__ = { core: { invoke } };
  else globals.__TALVEK_INTERNALS__ = { invoke };
  return calls;
}

export function install_android_bridge(plugin: AndroidBridge, native = true): void {
  native_globals().Capacitor = { isNativePlatform: () => native, Plugins: { TalvekNative: plugin } };
}

export function remove_native_layers(): void {
  const globals = native_globals();
  delete globals.__TALVEK_SHELL__;
  delete globals.__TALVEK_INTERNALS__;
  delete globals.Capacitor;
}
