import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { Alert, CheckCircle, Info, X } from '../icons/icons';
import { focusReturn } from '../focus/focusKeeper';
import { overLayers } from '../Modal/modalLayers';
import { toastTop, useKeptClear } from './keepClear';
import './Toast.css';

export type ToastTone = 'info' | 'success' | 'error';

export interface ToastOptions {
  title: string;
  description?: string;
  tone?: ToastTone;
  /** Milliseconds; absent means 7,000 with an action and 4,200 without; 0 or less keeps it until dismissed. */
  duration?: number;
  action?: { label: string; onClick: () => void };
}

export interface ShownToast extends ToastOptions {
  id: number;
  leaving: boolean;
}

export interface ToastApi {
  toast(options: ToastOptions): number;
  dismiss(id: number): void;
}

export const maxToasts = 3;
export const toastExitMs = 160;
const actionDurationMs = 7000;
const plainDurationMs = 4200;

const ToastContext = createContext<ToastApi | null>(null);

export function useToast(): ToastApi {
  const api = useContext(ToastContext);
  if (!api) throw new Error('useToast outside ToastProvider');
  return api;
}

const toneIcon = { success: CheckCircle, error: Alert, info: Info } as const;

export function ToastProvider({ children }: { children?: ReactNode }) {
  const [toasts, setToasts] = useState<ShownToast[]>([]);
  // Mirrors of the list and the timers, so that the two functions can stay the same for the provider's life.
  const shown = useRef<ShownToast[]>([]);
  const counter = useRef(0);
  const timers = useRef(new Map<number, ReturnType<typeof setTimeout>>());
  const exits = useRef(new Set<ReturnType<typeof setTimeout>>());
  // False once the provider has gone. The views inside clean up after it and may still dismiss their toasts then
  // (a notice taken down as its view goes); a timer started then would outlive the provider, and in a test the
  // page's environment.
  const live = useRef(true);

  const update = useCallback((next: ShownToast[]) => {
    shown.current = next;
    setToasts(next);
  }, []);

  const forgetTimer = useCallback((id: number) => {
    const timer = timers.current.get(id);
    if (timer !== undefined) clearTimeout(timer);
    timers.current.delete(id);
  }, []);

  const dismiss = useCallback(
    (id: number) => {
      forgetTimer(id);
      const target = shown.current.find((t) => t.id === id);
      if (!target || target.leaving || !live.current) return;
      update(shown.current.map((t) => (t.id === id ? { ...t, leaving: true } : t)));
      const exit = setTimeout(() => {
        exits.current.delete(exit);
        update(shown.current.filter((t) => t.id !== id));
      }, toastExitMs);
      exits.current.add(exit);
    },
    [forgetTimer, update],
  );

  // A toast's action runs at most once: its button stays on show through the exit, where a double click's second
  // press would otherwise undo twice or install an update twice.
  const act = useCallback(
    (id: number) => {
      const target = shown.current.find((t) => t.id === id);
      if (!target || target.leaving) return;
      try {
        target.action?.onClick();
      } finally {
        dismiss(id);
      }
    },
    [dismiss],
  );

  const toast = useCallback(
    (options: ToastOptions) => {
      counter.current += 1;
      const id = counter.current;
      const duration = options.duration ?? (options.action ? actionDurationMs : plainDurationMs);
      const kept = shown.current.slice(-(maxToasts - 1));
      for (const pushedOut of shown.current.slice(0, shown.current.length - kept.length)) forgetTimer(pushedOut.id);
      update([...kept, { ...options, id, leaving: false }]);
      if (duration > 0 && live.current) timers.current.set(id, setTimeout(() => dismiss(id), duration));
      return id;
    },
    [dismiss, forgetTimer, update],
  );

  useEffect(() => {
    live.current = true;
    const pending = timers.current;
    const exiting = exits.current;
    return () => {
      live.current = false;
      for (const timer of pending.values()) clearTimeout(timer);
      for (const timer of exiting) clearTimeout(timer);
      pending.clear();
      exiting.clear();
    };
  }, []);

  const api = useMemo(() => ({ toast, dismiss }), [toast, dismiss]);
  const top = toastTop(useKeptClear(), window.innerWidth);

  return (
    <ToastContext.Provider value={api}>
      {children}
      <div className="toaster" style={top ? { top } : undefined} {...overLayers} {...focusReturn}>
        {toasts.map((t) => {
          const tone = t.tone ?? 'info';
          const ToneIcon = toneIcon[tone];
          return (
            <div key={t.id} role="status" aria-live="polite" className={`toast ${tone}${t.leaving ? ' is-leaving' : ''}`}>
              <ToneIcon className="toast-icon" />
              <div className="toast-body">
                <div className="toast-title">{t.title}</div>
                {t.description ? <div className="toast-desc">{t.description}</div> : null}
              </div>
              {t.action ? (
                <button
                  type="button"
                  className="btn btn-secondary btn-sm toast-action"
                  onClick={() => act(t.id)}
                >
                  {t.action.label}
                </button>
              ) : null}
              <button type="button" className="btn btn-ghost btn-icon btn-sm toast-close" aria-label="Dismiss" onClick={() => dismiss(t.id)}>
                <X />
              </button>
            </div>
          );
        })}
      </div>
    </ToastContext.Provider>
  );
}
