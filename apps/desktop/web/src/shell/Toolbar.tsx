import { useEffect, useLayoutEffect, useRef, type ReactNode } from 'react';
import { dragRegionAttribute, isMacShell, isWindowsShell } from '../bridge/platform';
import { compactToolbar } from './compactToolbar';
import './Toolbar.css';

const drag = { [dragRegionAttribute]: '' };

export interface ToolbarProps {
  start?: ReactNode;
  center?: ReactNode;
  end?: ReactNode;
}

export function Toolbar({ start, center, end }: ToolbarProps) {
  const ref = useRef<HTMLElement>(null);

  // Slot contents may change with any render, so compaction runs after each one, before paint.
  useLayoutEffect(() => {
    if (ref.current) compactToolbar(ref.current);
  });

  useEffect(() => {
    const header = ref.current;
    if (!header) return;
    let mounted = true;
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => compactToolbar(header));
    observer?.observe(header);
    // Text widths change once the web font replaces the fallback.
    void document.fonts?.ready.then(() => {
      if (mounted) compactToolbar(header);
    });
    return () => {
      mounted = false;
      observer?.disconnect();
    };
  }, []);

  const className = ['toolbar', isMacShell ? 'is-mac' : '', isWindowsShell ? 'is-win' : ''].filter(Boolean).join(' ');
  return (
    <header ref={ref} className={className} data-compact="0" {...drag}>
      <div className="toolbar-start" {...drag}>
        {start}
      </div>
      <div className="toolbar-center" {...drag}>
        {center}
      </div>
      <div className="toolbar-end" {...drag}>
        {end}
      </div>
    </header>
  );
}
