import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';
import { forgetFailedPreviews } from '../cull/PreviewImage/failedPreviews';

afterEach(() => {
  if (typeof document === 'undefined') return;
  cleanup();
  forgetFailedPreviews();
  localStorage.clear();
});
