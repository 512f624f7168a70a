import type { ReactNode, SVGProps } from 'react';

// The icon set: line drawings on one 24 × 24 frame, stroked in the current text colour. CSS sets the size and,
// where a view wants it, the stroke width.

export type IconProps = SVGProps<SVGSVGElement>;
export type IconComponent = (props: IconProps) => JSX.Element;

function icon(name: string, body: ReactNode, filled = false): IconComponent {
  const Icon = (props: IconProps) => (
    <svg
      viewBox="0 0 24 24"
      width={24}
      height={24}
      fill={filled ? 'currentColor' : 'none'}
      stroke={filled ? 'none' : 'currentColor'}
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      {...props}
    >
      {body}
    </svg>
  );
  Icon.displayName = name;
  return Icon;
}

const p = (d: string) => <path d={d} />;

// A cog of eight teeth, built once as one closed outline.
function cogOutline(): string {
  const teeth = 8;
  const outer = 9.6;
  const inner = 7.2;
  const points: string[] = [];
  for (let t = 0; t < teeth; t++) {
    const base = (t / teeth) * Math.PI * 2;
    const step = (Math.PI * 2) / teeth;
    for (const [fraction, radius] of [[0.1, inner], [0.22, outer], [0.53, outer], [0.65, inner]] as const) {
      const a = base + fraction * step;
      points.push(`${(12 + radius * Math.cos(a)).toFixed(2)} ${(12 + radius * Math.sin(a)).toFixed(2)}`);
    }
  }
  return `M${points.join('L')}Z`;
}

export const Folder = icon('Folder', p('M3 7a2 2 0 0 1 2-2h4l2 2.5h8a2 2 0 0 1 2 2V18a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2Z'));
export const FolderOpen = icon(
  'FolderOpen',
  <>
    {p('M3 17.5V7a2 2 0 0 1 2-2h4l2 2.5h6a2 2 0 0 1 2 2V10.5')}
    {p('M3 18l2.6-6.2a2 2 0 0 1 1.8-1.3H21a1 1 0 0 1 .9 1.4l-2.4 6.8a2 2 0 0 1-1.8 1.3H5a2 2 0 0 1-2-2Z')}
  </>,
);
export const Send = icon(
  'Send',
  <>
    {p('M21.5 2.5 10.8 13.2')}
    {p('M21.5 2.5 14.7 21a.5.5 0 0 1-.9 0l-3-7.8-7.8-3a.5.5 0 0 1 0-.9Z')}
  </>,
);
export const Trash = icon(
  'Trash',
  <>
    {p('M3.5 6.5h17')}
    {p('M8.5 6.5V4.8A1.8 1.8 0 0 1 10.3 3h3.4a1.8 1.8 0 0 1 1.8 1.8v1.7')}
    {p('m5.5 6.5 1 12.8A1.8 1.8 0 0 0 8.3 21h7.4a1.8 1.8 0 0 0 1.8-1.7l1-12.8')}
    {p('M10 11v6M14 11v6')}
  </>,
);
export const Undo = icon(
  'Undo',
  <>
    {p('M9 14 4 9l5-5')}
    {p('M4 9h10.5a5.5 5.5 0 0 1 0 11H11')}
  </>,
);
export const ZoomIn = icon(
  'ZoomIn',
  <>
    <circle cx="10.5" cy="10.5" r="6.5" />
    {p('m20 20-4.6-4.6M10.5 7.5v6M7.5 10.5h6')}
  </>,
);
export const ZoomOut = icon(
  'ZoomOut',
  <>
    <circle cx="10.5" cy="10.5" r="6.5" />
    {p('m20 20-4.6-4.6M7.5 10.5h6')}
  </>,
);
export const Sun = icon(
  'Sun',
  <>
    <circle cx="12" cy="12" r="4" />
    {p('M12 2.5v2M12 19.5v2M2.5 12h2M19.5 12h2M5.3 5.3l1.4 1.4M17.3 17.3l1.4 1.4M5.3 18.7l1.4-1.4M17.3 6.7l1.4-1.4')}
  </>,
);
export const Check = icon('Check', p('M4.5 12.5 9.5 17.5 19.5 6.5'));
export const X = icon('X', p('M6 6l12 12M18 6 6 18'));
export const ChevronLeft = icon('ChevronLeft', p('m14.5 6-6 6 6 6'));
export const ChevronRight = icon('ChevronRight', p('m9.5 6 6 6-6 6'));
export const ChevronDown = icon('ChevronDown', p('m6 9.5 6 6 6-6'));
export const Pencil = icon(
  'Pencil',
  <>
    {p('M16.5 3.8a2.3 2.3 0 0 1 3.2 3.2L8 18.7l-4.5 1.8 1.8-4.5Z')}
    {p('m14.5 5.8 3.7 3.7')}
  </>,
);
export const LogOut = icon(
  'LogOut',
  <>
    {p('M9.5 20.5H6a2 2 0 0 1-2-2v-13a2 2 0 0 1 2-2h3.5')}
    {p('M15.5 16.5 20 12l-4.5-4.5M20 12H9.5')}
  </>,
);
export const Play = icon('Play', p('M7 4.8v14.4a1 1 0 0 0 1.5.9l11.3-7.2a1 1 0 0 0 0-1.7L8.5 3.9A1 1 0 0 0 7 4.8Z'), true);
export const Stop = icon('Stop', <rect x="5" y="5" width="14" height="14" rx="3" />, true);
export const Alert = icon(
  'Alert',
  <>
    <circle cx="12" cy="12" r="9.5" />
    {p('M12 7.5v5.5M12 16.5h.01')}
  </>,
);
export const CheckCircle = icon(
  'CheckCircle',
  <>
    <circle cx="12" cy="12" r="9.5" />
    {p('m8 12.3 2.7 2.7 5.3-5.5')}
  </>,
);
export const Info = icon(
  'Info',
  <>
    <circle cx="12" cy="12" r="9.5" />
    {p('M12 11v5.5M12 7.5h.01')}
  </>,
);
export const Layers = icon('Layers', p('m12 3 9 4.8-9 4.8-9-4.8ZM3 12l9 4.8 9-4.8M3 16.2 12 21l9-4.8'));
export const Image = icon(
  'Image',
  <>
    <rect x="3" y="3" width="18" height="18" rx="2.5" />
    <circle cx="8.5" cy="8.5" r="1.8" />
    {p('m21 15.5-4.8-4.8L5.5 21')}
  </>,
);
export const ListIcon = icon('ListIcon', p('M9 6h11M9 12h11M9 18h11M4.5 6h.01M4.5 12h.01M4.5 18h.01'));
export const Grid = icon(
  'Grid',
  <>
    <rect x="3.5" y="3.5" width="7" height="7" rx="1.5" />
    <rect x="13.5" y="3.5" width="7" height="7" rx="1.5" />
    <rect x="3.5" y="13.5" width="7" height="7" rx="1.5" />
    <rect x="13.5" y="13.5" width="7" height="7" rx="1.5" />
  </>,
);
export const Droplet = icon('Droplet', p('M12 2.8s6.5 6.6 6.5 11.4a6.5 6.5 0 0 1-13 0C5.5 9.4 12 2.8 12 2.8Z'));
export const EyeOff = icon(
  'EyeOff',
  <>
    {p('M3 3l18 18')}
    {p('M10.6 5.1A10.7 10.7 0 0 1 12 5c6 0 9.5 7 9.5 7a17 17 0 0 1-2.6 3.5')}
    {p('M6.6 6.6C3.9 8.3 2.5 12 2.5 12s3.5 7 9.5 7a9.6 9.6 0 0 0 5.4-1.6')}
    {p('M9.9 9.9a3 3 0 0 0 4.2 4.2')}
  </>,
);
export const Copy = icon(
  'Copy',
  <>
    <rect x="9" y="9" width="12" height="12" rx="2" />
    {p('M15 9V5a2 2 0 0 0-2-2H5a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h4')}
  </>,
);
export const FolderSync = icon(
  'FolderSync',
  <>
    {p('M9 20H5a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2h4l2 2.5h8a2 2 0 0 1 2 2V10')}
    {p('M21.5 17a4 4 0 0 1-7.3 2.3M12.5 16a4 4 0 0 1 7.3-2.3')}
    {p('M20 11.5v2.2h-2.2M14 21.5v-2.2h2.2')}
  </>,
);
export const Zap = icon('Zap', p('M13 2.5 4 13.5h7l-1 8 9-11h-7Z'));
export const Scan = icon(
  'Scan',
  <>
    {p('M3 8V5.5A2.5 2.5 0 0 1 5.5 3H8M16 3h2.5A2.5 2.5 0 0 1 21 5.5V8M21 16v2.5a2.5 2.5 0 0 1-2.5 2.5H16M8 21H5.5A2.5 2.5 0 0 1 3 18.5V16')}
    <circle cx="11" cy="11" r="3.5" />
    {p('m16.5 16.5-3-3')}
  </>,
);
export const PanelLeft = icon(
  'PanelLeft',
  <>
    <rect x="3" y="3" width="18" height="18" rx="2.5" />
    {p('M9 3v18')}
  </>,
);
export const Images = icon(
  'Images',
  <>
    {p('M7 3.5h11.5a2 2 0 0 1 2 2V17')}
    <rect x="3.5" y="7" width="13.5" height="13.5" rx="2" />
    {p('m3.5 17.5 4-4 6.5 6.5')}
    <circle cx="12.5" cy="11.2" r="1.3" />
  </>,
);
export const User = icon(
  'User',
  <>
    <circle cx="12" cy="8" r="4" />
    {p('M4.5 21a7.5 7.5 0 0 1 15 0')}
  </>,
);
export const Settings = icon(
  'Settings',
  <>
    {p(cogOutline())}
    <circle cx="12" cy="12" r="3" />
  </>,
);
export const ExternalLink = icon(
  'ExternalLink',
  <>
    {p('M14 3.5h6.5V10M20.5 3.5 11 13')}
    {p('M18 14v4.5a2 2 0 0 1-2 2H5.5a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2H10')}
  </>,
);
export const Keyboard = icon(
  'Keyboard',
  <>
    <rect x="2.5" y="6" width="19" height="12" rx="2" />
    {p('M6.5 10h.01M10 10h.01M14 10h.01M17.5 10h.01M8 14h8')}
  </>,
);

export type FlagName = 'soft' | 'eyes_closed' | 'exposure' | 'duplicate';

/** The icon of each suggestion flag; each is drawn in its flag colour token. */
export const flagIcons: Readonly<Record<FlagName, IconComponent>> = {
  soft: Droplet,
  eyes_closed: EyeOff,
  exposure: Sun,
  duplicate: Copy,
};
