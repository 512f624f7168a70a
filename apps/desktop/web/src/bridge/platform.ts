// Platform flags, fixed once when the page loads.

export interface PlatformFlags {
  inShell: boolean;
  isMacShell: boolean;
  isWindowsShell: boolean;
  isMac: boolean;
  modKeyLabel: string;
  backspaceKeyLabel: string;
}

/** Derives the flags from the bridge's presence and the browser's platform (or, when empty, user-agent) text. */
export function platformFlags(hasBridge: boolean, platform: string, userAgent: string): PlatformFlags {
  const text = (platform || userAgent).toLowerCase();
  const isMac = text.includes('mac');
  const isWin = text.includes('win');
  return {
    inShell: hasBridge,
    isMacShell: hasBridge && isMac,
    isWindowsShell: hasBridge && isWin,
    isMac,
    modKeyLabel: isMac ? '⌘' : 'Ctrl',
    backspaceKeyLabel: isMac ? '⌫' : 'Bksp',
  };
}

const flags = platformFlags(
  typeof window !== 'undefined' && window.quorvane !== undefined,
  typeof navigator !== 'undefined' ? navigator.platform ?? '' : '',
  typeof navigator !== 'undefined' ? navigator.userAgent ?? '' : '',
);

export const { inShell, isMacShell, isWindowsShell, isMac, modKeyLabel, backspaceKeyLabel } = flags;

/**
 * The service's base URL: the `server` of every service-facing command. It is a setting of the build; only a test
 * build of the shell names another one (a fake service on the loopback) through its bridge object.
 */
export function serviceUrlOf(bridgeServiceUrl: unknown, built: string): string {
  return typeof bridgeServiceUrl === 'string' && bridgeServiceUrl !== '' ? bridgeServiceUrl : built;
}

export const serviceBaseUrl: string = serviceUrlOf(
  typeof window !== 'undefined' ? window.quorvane?.serviceUrl : undefined,
  __SERVICE_BASE_URL__,
);

/** The product version, taken from the package at build time. */
export const appVersion: string = __APP_VERSION__;

/** The attribute that marks empty toolbar space as a handle for moving the window. */
export const dragRegionAttribute = 'data-drag-region';
