import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { inShell } from './bridge/platform';
import type { DataSource } from './bridge/source';
import { SampleSource } from './bridge/sampleSource';
import './ui/theme/tokens.css';
import './ui/theme/base.css';
import './ui/theme/controls.css';
import './ui/theme/animations.css';

async function chooseSource(): Promise<DataSource> {
  if (!inShell) return new SampleSource(48);
  const [{ DesktopSource }, { readSecret }] = await Promise.all([import('./bridge/desktopSource'), import('./bridge/shell/credentials')]);
  // Until the account store takes over, the key is whatever the credential storage holds.
  return new DesktopSource(async () => {
    const key = await readSecret();
    if (!key) throw 'Sign in to send photos.';
    return key;
  });
}

async function showWindow(): Promise<void> {
  const { getCurrentWindow, installDragRegions } = await import('./bridge/shell/window');
  installDragRegions();
  const current = getCurrentWindow();
  await current.show();
  await current.setFocus();
}

async function boot(): Promise<void> {
  const source = await chooseSource();
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <App source={source} />
    </StrictMode>,
  );
  if (inShell) {
    // After the first render; the shell shows the window on its own after 2 s should this fail.
    setTimeout(() => void showWindow().catch(() => {}), 0);
  }
}

void boot();
