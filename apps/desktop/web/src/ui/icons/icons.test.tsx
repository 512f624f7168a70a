import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import * as icons from './icons';

const { flagIcons, ...set } = icons;
const filled = new Set(['Play', 'Stop']);

describe('icon set', () => {
  it('holds the 36 icons', () => {
    expect(Object.keys(set)).toHaveLength(36);
  });

  it.each(Object.entries(set))('%s draws on the 24 × 24 frame, hidden from assistive technology', (name, Icon) => {
    const { container } = render(<Icon className="x" width={15} />);
    const svg = container.querySelector('svg')!;
    expect(svg.getAttribute('viewBox')).toBe('0 0 24 24');
    expect(svg.getAttribute('aria-hidden')).toBe('true');
    expect(svg.getAttribute('class')).toBe('x');
    expect(svg.getAttribute('width')).toBe('15');
    expect(svg.childElementCount).toBeGreaterThan(0);
    expect([svg.getAttribute('fill'), svg.getAttribute('stroke')]).toEqual(filled.has(name) ? ['currentColor', 'none'] : ['none', 'currentColor']);
  });

  it('maps each flag to its icon', () => {
    expect(flagIcons).toEqual({ soft: set.Droplet, eyes_closed: set.EyeOff, exposure: set.Sun, duplicate: set.Copy });
  });
});
