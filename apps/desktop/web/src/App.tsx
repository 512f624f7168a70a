import { useCallback, useEffect, useState } from 'react';
import type { DataSource } from './bridge/source';
import { OnboardingTour } from './onboarding/OnboardingTour';
import { SettingsDialog } from './settings/SettingsDialog';
import { AppShell } from './shell/AppShell';
import type { Mode } from './shell/ModeTabs';
import { isSettingsKey } from './shell/settingsKey';
import { useFocusKeeper } from './ui/focus/focusKeeper';
import { ToastProvider } from './ui/Toast/ToastProvider';
import { TooltipLayer } from './ui/Tooltip/TooltipLayer';

export const onboardedKey = 'quorvane.onboarded';

function readOnboarded(): boolean {
  try {
    return localStorage.getItem(onboardedKey) === '1';
  } catch {
    return false;
  }
}

export function App({ source }: { source: DataSource }) {
  const [mode, setMode] = useState<Mode>('cull');
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [onboarded, setOnboarded] = useState(readOnboarded);
  const [replaying, setReplaying] = useState(false);
  const tourShows = !onboarded || replaying;
  useFocusKeeper();

  useEffect(() => {
    if (tourShows) return;
    const onKey = (e: KeyboardEvent) => {
      if (isSettingsKey(e)) {
        e.preventDefault();
        setSettingsOpen((open) => !open);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [tourShows]);

  const finishTour = useCallback(() => {
    try {
      localStorage.setItem(onboardedKey, '1');
    } catch {
      // Without storage the tour simply shows again at the next launch.
    }
    setOnboarded(true);
    setReplaying(false);
  }, []);

  const openSettings = useCallback(() => setSettingsOpen(true), []);
  const closeSettings = useCallback(() => setSettingsOpen(false), []);
  const replayTour = useCallback(() => {
    setSettingsOpen(false);
    setReplaying(true);
  }, []);

  return (
    <ToastProvider>
      {onboarded ? <AppShell mode={mode} onMode={setMode} source={source} onSettings={openSettings} suspended={replaying} /> : null}
      {tourShows ? <OnboardingTour onDone={finishTour} /> : null}
      {settingsOpen ? <SettingsDialog onClose={closeSettings} onReplayTour={replayTour} /> : null}
      <TooltipLayer />
    </ToastProvider>
  );
}
