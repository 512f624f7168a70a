import type { ReactNode } from 'react';

// The building blocks of the settings tabs: titled groups of rows, each row a label with help text and an
// optional control on the right.

export function SettingsSection({ title, children }: { title?: string; children: ReactNode }) {
  return (
    <section className="s-section">
      {title ? <h3 className="s-section-title">{title}</h3> : null}
      <div className="s-card">{children}</div>
    </section>
  );
}

export function SettingsRow({
  label,
  help,
  stack = false,
  children,
}: {
  label?: string;
  help?: ReactNode;
  /** A full-width row: its control goes under the text instead of beside it. */
  stack?: boolean;
  children?: ReactNode;
}) {
  return (
    <div className={stack ? 's-row is-stack' : 's-row'}>
      {label || help ? (
        <div className="s-text">
          {label ? <div className="s-label">{label}</div> : null}
          {help ? <div className="s-help">{help}</div> : null}
        </div>
      ) : null}
      {children !== undefined ? <div className="s-control">{children}</div> : null}
    </div>
  );
}

export function Switch({ on, onChange, label }: { on: boolean; onChange: (on: boolean) => void; label: string }) {
  return (
    <button type="button" role="switch" className="switch" aria-checked={on} aria-label={label} onClick={() => onChange(!on)}>
      <span className="switch-knob" />
    </button>
  );
}

export interface SegmentedOption<K> {
  key: K;
  label: string;
}

/** A row of buttons of which the one whose key equals `value` is pressed; keys keep their type (numbers stay numbers). */
export function Segmented<K extends string | number>({
  value,
  options,
  onChange,
  label,
}: {
  value: K;
  options: ReadonlyArray<SegmentedOption<K>>;
  onChange: (key: K) => void;
  label: string;
}) {
  return (
    <fieldset className="seg s-seg">
      <legend className="sr-only">{label}</legend>
      {options.map((option) => (
        <button key={String(option.key)} type="button" aria-pressed={option.key === value} onClick={() => onChange(option.key)}>
          {option.label}
        </button>
      ))}
    </fieldset>
  );
}
