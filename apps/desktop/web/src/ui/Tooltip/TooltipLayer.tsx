import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { overLayers } from '../Modal/modalLayers';
import './Tooltip.css';

// One tooltip for the whole page: any element with a non-empty `data-tip` gets it, `data-kbd` adds a key cap.
// Texts are rendered as text, so a file name or path in `data-tip` can never become markup.

export const tipDelayMs = 450;
export const tipWarmMs = 350;
const aboveThreshold = 0.68;
const edgeMargin = 8;

interface Tip {
  text: string;
  kbd?: string;
  x: number;
  y: number;
  above: boolean;
  instant: boolean;
}

const modifierKeys = new Set(['Shift', 'Meta', 'Control', 'Alt']);

function tipAnchor(target: EventTarget | null): HTMLElement | null {
  return target instanceof Element ? (target.closest('[data-tip]') as HTMLElement | null) : null;
}

function showsKeyboardFocus(el: Element): boolean {
  try {
    return el.matches(':focus-visible');
  } catch {
    return false;
  }
}

/** Centres the tip on x but keeps it 8 px inside both window edges. */
export function tipLeft(x: number, width: number, windowWidth: number): number {
  return Math.min(Math.max(edgeMargin, x - width / 2), windowWidth - edgeMargin - width);
}

export function TooltipLayer() {
  const [tip, setTip] = useState<Tip | null>(null);
  const [left, setLeft] = useState<number | null>(null);
  const tipRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let anchor: HTMLElement | null = null;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let lastHide = 0;

    const cancelPending = () => {
      if (timer !== undefined) clearTimeout(timer);
      timer = undefined;
    };
    const hide = () => {
      cancelPending();
      if (anchor) lastHide = Date.now();
      anchor = null;
      setTip(null);
    };
    const show = (el: HTMLElement, instant: boolean) => {
      const text = el.getAttribute('data-tip');
      if (!text) return;
      const box = el.getBoundingClientRect();
      const above = box.top + box.height / 2 > aboveThreshold * window.innerHeight;
      const kbd = el.getAttribute('data-kbd') || undefined;
      setLeft(null);
      setTip({ text, kbd, x: box.left + box.width / 2, y: above ? box.top : box.bottom, above, instant });
    };
    const schedule = (el: HTMLElement) => {
      cancelPending();
      if (Date.now() - lastHide < tipWarmMs) {
        show(el, true);
        return;
      }
      timer = setTimeout(() => {
        timer = undefined;
        show(el, false);
      }, tipDelayMs);
    };

    const onPointerOver = (e: Event) => {
      const el = tipAnchor(e.target);
      if (!el) {
        if (anchor) hide();
        return;
      }
      if (el === anchor) return;
      if (anchor) {
        // Moving straight from one tip to the next counts as a hide, so the next one shows at once.
        lastHide = Date.now();
        setTip(null);
      }
      anchor = el;
      schedule(el);
    };
    const onFocusIn = (e: Event) => {
      const el = tipAnchor(e.target);
      if (!el || !showsKeyboardFocus(el)) return;
      cancelPending();
      anchor = el;
      show(el, true);
    };
    const onKeyDown = (e: KeyboardEvent) => {
      if (!modifierKeys.has(e.key)) hide();
    };

    const hiders = ['mouseleave', 'mousedown', 'focusout'] as const;
    document.addEventListener('pointerover', onPointerOver);
    for (const name of hiders) document.addEventListener(name, hide);
    document.addEventListener('wheel', hide, { passive: true });
    // On the window, ahead of the dialogs' own capture listeners: an Escape that closes a dialog and stops there
    // would otherwise leave the tip of its close button floating over the page.
    window.addEventListener('keydown', onKeyDown, true);
    document.addEventListener('focusin', onFocusIn);
    window.addEventListener('blur', hide);
    return () => {
      cancelPending();
      document.removeEventListener('pointerover', onPointerOver);
      for (const name of hiders) document.removeEventListener(name, hide);
      document.removeEventListener('wheel', hide);
      window.removeEventListener('keydown', onKeyDown, true);
      document.removeEventListener('focusin', onFocusIn);
      window.removeEventListener('blur', hide);
    };
  }, []);

  useLayoutEffect(() => {
    if (!tip || left !== null || !tipRef.current) return;
    // The layout width: a bounding box would include the entrance animation's scale.
    setLeft(tipLeft(tip.x, tipRef.current.offsetWidth, window.innerWidth));
  }, [tip, left]);

  if (!tip) return null;
  const placed = left !== null;
  const className = ['tip', tip.above ? 'is-above' : 'is-below', tip.instant ? 'is-instant' : ''].filter(Boolean).join(' ');
  return (
    <div
      ref={tipRef}
      role="tooltip"
      className={className}
      {...overLayers}
      style={{ left: placed ? left : tip.x, top: tip.y, visibility: placed ? 'visible' : 'hidden' }}
    >
      <span className="tip-text">{tip.text}</span>
      {tip.kbd ? <kbd className="tip-kbd">{tip.kbd}</kbd> : null}
    </div>
  );
}
