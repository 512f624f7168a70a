// The shared style sheets come first: each view's own rules, at the same specificity, must win over them.
import './ui/theme/tokens.css';
import './ui/theme/base.css';
import './ui/theme/controls.css';
import './ui/theme/animations.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { inShell } from './bridge/platform';
import type { DataSource } from './bridge/source';
import { SampleSource } from './bridge/sampleSource';
import { accountStore } from './stores/accountStore';

async function chooseSource(): Promise<DataSource> {
  if (!inShell) return new SampleSource(48);
  const { DesktopSource } = await import('./bridge/desktopSource');
  return new DesktopSource(accountStore);
}

async function showWindow(): Promise<void> {
  const { getCurrentWindow, installDragRegions } = await import('./bridge/shell/window');
  installDragRegions();
  const current = getCurrentWindow();
  await current.show();
  await current.setFocus();
}

async function boot(): Promise<void> {
  if (inShell) void accountStore.start();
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
