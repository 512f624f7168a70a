import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';
import { openNextFolder } from '../cull/state/testPhotos';

afterEach(() => {
  openNextFolder();
  if (typeof document === 'undefined') return;
  cleanup();
  localStorage.clear();
});
