import { useState } from 'react';
import { prefsStore, usePrefs, type Prefs } from '../stores/prefsStore';
import { useTheme, type Theme } from '../ui/theme/theme';
import { Segmented, SettingsRow, SettingsSection, Switch, type SegmentedOption } from './controls';

export const appearanceOptions: ReadonlyArray<{ key: Theme; label: string; hint: string }> = [
  { key: 'light', label: 'Light', hint: 'The default' },
  { key: 'dark', label: 'Dark', hint: 'Easier on the eyes at night' },
  { key: 'system', label: 'System', hint: 'Follows the OS' },
];

const peekZoomOptions: ReadonlyArray<SegmentedOption<Prefs['peekZoom']>> = [
  { key: 2, label: '2×' },
  { key: 3, label: '3×' },
];

const stripSizeOptions: ReadonlyArray<SegmentedOption<Prefs['stripSize']>> = [
  { key: 's', label: 'Small' },
  { key: 'm', label: 'Medium' },
  { key: 'l', label: 'Large' },
];

const paneViewOptions: ReadonlyArray<SegmentedOption<Prefs['paneView']>> = [
  { key: 'list', label: 'Names' },
  { key: 'thumbs', label: 'Thumbnails' },
];

/** A miniature of the window in one theme: title bar, a photo, and three filmstrip marks. */
function AppearancePreview({ theme }: { theme: Theme }) {
  return (
    <span className={`ap-preview is-${theme}`} aria-hidden="true">
      <span className="ap-bar" />
      <span className="ap-photo" />
      <span className="ap-mark" />
      <span className="ap-mark" />
      <span className="ap-mark" />
    </span>
  );
}

function AppearancePicker() {
  const [theme, setTheme] = useTheme();
  // The GTK web view draws no focus ring on the radio that an arrow key moves to: while keys choose, the group
  // draws it on the focused option itself.
  const [byKeys, setByKeys] = useState(false);
  return (
    <fieldset
      className="ap-group"
      data-keys={byKeys || undefined}
      onKeyDown={() => setByKeys(true)}
      onPointerDown={() => setByKeys(false)}
    >
      <legend className="sr-only">Appearance</legend>
      {appearanceOptions.map((option) => (
        <label key={option.key} className="ap-option">
          <input
            type="radio"
            className="ap-radio"
            name="appearance"
            value={option.key}
            checked={theme === option.key}
            onChange={() => setTheme(option.key)}
          />
          <AppearancePreview theme={option.key} />
          <span className="ap-label">{option.label}</span>
          <span className="ap-hint">{option.hint}</span>
        </label>
      ))}
    </fieldset>
  );
}

export function GeneralTab({ onShowHotkeys }: { onShowHotkeys: () => void }) {
  const prefs = usePrefs();
  const set = (partial: Partial<Prefs>) => void prefsStore.set(partial);

  return (
    <>
      <SettingsSection title="Appearance">
        <SettingsRow stack>
          <AppearancePicker />
        </SettingsRow>
      </SettingsSection>

      <SettingsSection title="Culling">
        <SettingsRow label="Advance after a verdict" help="After 1 or 2, jump to the next frame.">
          <Switch label="Advance after a verdict" on={prefs.autoAdvance} onChange={(on) => set({ autoAdvance: on })} />
        </SettingsRow>
        <SettingsRow
          label="Verdict buttons on the photo"
          help="Floating Reject and Keep under the image. They retire once you’ve learned the keys."
        >
          {/* Either way the count of keyboard verdicts that retires the buttons starts over. */}
          <Switch
            label="Verdict buttons on the photo"
            on={prefs.verdictButtons}
            onChange={(on) => set({ verdictButtons: on, kbVerdicts: 0 })}
          />
        </SettingsRow>
        <SettingsRow
          label="Suggest throwaways when a folder opens"
          help="Runs the on-device pass as soon as the photos are in. Nothing uploads."
        >
          <Switch label="Suggest throwaways when a folder opens" on={prefs.autoSuggest} onChange={(on) => set({ autoSuggest: on })} />
        </SettingsRow>
        <SettingsRow label="Peek zoom" help="How far Z, Space or a click zooms in.">
          <Segmented label="Peek zoom" value={prefs.peekZoom} options={peekZoomOptions} onChange={(peekZoom) => set({ peekZoom })} />
        </SettingsRow>
      </SettingsSection>

      <SettingsSection title="Layout">
        <SettingsRow label="Filmstrip size" help="The thumbnails under the photo.">
          <Segmented label="Filmstrip size" value={prefs.stripSize} options={stripSizeOptions} onChange={(stripSize) => set({ stripSize })} />
        </SettingsRow>
        <SettingsRow label="Library pane" help="How the file list shows each photo.">
          <Segmented label="Library pane view" value={prefs.paneView} options={paneViewOptions} onChange={(paneView) => set({ paneView })} />
        </SettingsRow>
        <SettingsRow label="Keyboard shortcuts" help="1 reject, 2 keep, arrows move, Z peek, C compare a burst, U undo, F filter.">
          <button type="button" className="btn btn-secondary btn-sm" onClick={onShowHotkeys}>
            View all
            <kbd className="kbd">?</kbd>
          </button>
        </SettingsRow>
      </SettingsSection>

      <SettingsSection title="Auto-upload">
        <SettingsRow label="Remember watch folder" help="Reopen Auto-upload with the last folder selected.">
          <Switch label="Remember watch folder" on={prefs.rememberFolder} onChange={(on) => set({ rememberFolder: on })} />
        </SettingsRow>
      </SettingsSection>
    </>
  );
}
