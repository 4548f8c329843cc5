// Where the page runs: inside the desktop window (its invoker), inside an Android shell (its
// plug-in) or in a plain browser. Detection runs again at every call; nothing is cached.

/** The desktop shell's invoke: resolves with the command's text or null, rejects with a plain text. */
export type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

export interface DesktopInvoker {
  invoke: Invoke;
}

/** What a plug-in method answers: an object whose values each caller checks before use. */
export type PluginAnswer = Record<string, unknown> | null | undefined;

export type PluginMethod = (args?: Record<string, unknown>) => Promise<PluginAnswer>;

/** The Android shell's plug-in: methods taking one argument object, each answering a promise. */
export interface AndroidBridge {
  [method: string]: ((...args: never[]) => unknown) | undefined;
}

interface ShellGlobals {
  __TALVEK_SHELL__?: { core?: { invoke?: unknown } };
  __TALVEK_INTERNALS__?: { invoke?: unknown };
  Capacitor?: { isNativePlatform?: () => boolean; Plugins?: { TalvekNative?: AndroidBridge } };
}

function globals(): ShellGlobals {
  return globalThis as unknown as ShellGlobals;
}

export function desktop_invoker(): DesktopInvoker | null {
  const shell = globals().__TALVEK_SHELL__;
  const core = shell?.core;
  if (core && typeof core.invoke === 'function') {
    const invoke = core.invoke as Invoke;
    return { invoke: (cmd, args) => invoke.call(core, cmd, args) };
  }
  const internals = globals().__TALVEK_INTERNALS__;
  if (internals && typeof internals.invoke === 'function') {
    const invoke = internals.invoke as Invoke;
    return { invoke: (cmd, args) => invoke.call(internals, cmd, args) };
  }
  return null;
}

export function android_bridge(): AndroidBridge | null {
  const capacitor = globals().Capacitor;
  try {
    if (!capacitor || typeof capacitor.isNativePlatform !== 'function' || !capacitor.isNativePlatform()) return null;
  } catch {
    return null;
  }
  return capacitor.Plugins?.TalvekNative ?? null;
}

/** The plug-in's method when the Android shell offers it. */
export function android_method(name: string): PluginMethod | null {
  const bridge = android_bridge();
  const method = bridge?.[name];
  return typeof method === 'function' ? (args) => (method as PluginMethod).call(bridge, args) : null;
}

export function has_native_layer(): boolean {
  return desktop_invoker() !== null || android_bridge() !== null;
}

export function platform_name(): 'android' | 'windows' | 'web' {
  if (android_bridge()) return 'android';
  if (desktop_invoker()) return 'windows';
  return 'web';
}

/** The text of a failure as a user reads it: a native rejection is already a text; an Error gives its message. */
export function error_text(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return String(error);
}
