import { inShell, appVersion } from '../bridge/platform';
import type { Update } from '../bridge/shell/updater';
import { errorText } from '../bridge/text';
import type { ToastApi } from '../ui/Toast/ToastProvider';

type Toast = ToastApi['toast'];

export const autoCheckDelayMs = 5000;

/** What the update prompt needs of the shell; the defaults load the shell's modules on first use. */
export interface UpdateShell {
  inShell: boolean;
  check(): Promise<Update | null>;
  relaunch(): Promise<void>;
}

const desktopShell: UpdateShell = {
  inShell,
  check: async () => (await import('../bridge/shell/updater')).check(),
  relaunch: async () => (await import('../bridge/shell/process')).relaunch(),
};

// Set once the automatic check is scheduled, for the life of the page load.
let autoCheckScheduled = false;

export function checkForUpdatesOnce(toast: Toast, shell: UpdateShell = desktopShell): void {
  if (!shell.inShell || autoCheckScheduled) return;
  autoCheckScheduled = true;
  setTimeout(() => {
    shell.check().then(
      (update) => {
        if (update) offerUpdate(update, toast, shell);
      },
      () => {},
    );
  }, autoCheckDelayMs);
}

export async function checkForUpdatesNow(toast: Toast, shell: UpdateShell = desktopShell): Promise<void> {
  if (!shell.inShell) {
    toast({ tone: 'info', title: 'Updates are checked in the desktop app', description: 'The browser preview always runs the latest code.' });
    return;
  }
  let update: Update | null;
  try {
    update = await shell.check();
  } catch (failure) {
    toast({ tone: 'error', title: 'Couldn’t check for updates', description: errorText(failure) });
    return;
  }
  if (update) offerUpdate(update, toast, shell);
  else toast({ tone: 'success', title: 'You’re on the latest version', description: `Quorvane ${appVersion}` });
}

export function offerUpdate(update: Update, toast: Toast, shell: UpdateShell = desktopShell): void {
  toast({
    tone: 'info',
    duration: 0,
    title: `Quorvane ${update.version} is available`,
    description: 'Installs in the background, then restarts.',
    action: { label: 'Update now', onClick: () => void install(update, toast, shell) },
  });
}

async function install(update: Update, toast: Toast, shell: UpdateShell): Promise<void> {
  try {
    await update.downloadAndInstall();
    // A relaunch tears the web view down without a dependable "pagehide"; announce it so pending saves flush.
    window.dispatchEvent(new Event('pagehide'));
    await shell.relaunch();
  } catch (failure) {
    toast({ tone: 'error', title: 'Update didn’t complete', description: errorText(failure) });
  }
}
