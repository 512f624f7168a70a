import { describe, expect, it } from 'vitest';
import { platformFlags, serviceUrlOf } from './platform';
import { baseName, errorText } from './text';

describe('baseName', () => {
  it.each([
    ['/Users/ana/Shoots/Wedding', 'Wedding'],
    ['/Users/ana/Shoots/Wedding/', 'Wedding'],
    ['/Users/ana/Shoots/Wedding//', 'Wedding'],
    ['C:\\Shoots\\Set.2024\\', 'Set.2024'],
    ['C:\\Shoots/mixed\\Final', 'Final'],
    ['Wedding', 'Wedding'],
    ['/', ''],
    ['', ''],
    ['<img src=x onerror=alert(1)>', '<img src=x onerror=alert(1)>'],
  ])('%j → %j', (path, want) => {
    expect(baseName(path)).toBe(want);
  });
});

describe('errorText', () => {
  it.each([
    ['an error object', new Error('disk full'), 'disk full'],
    ['a plain string from the shell', 'Folder not found.', 'Folder not found.'],
    ['a number', 42, '42'],
    ['null', null, 'null'],
    ['undefined', undefined, 'undefined'],
  ])('%s', (_name, failure, want) => {
    expect(errorText(failure)).toBe(want);
  });
});

describe('platformFlags', () => {
  it.each([
    ['browser on Linux', false, 'Linux x86_64', '', { inShell: false, isMacShell: false, isWindowsShell: false, isMac: false, modKeyLabel: 'Ctrl', backspaceKeyLabel: 'Bksp' }],
    ['shell on Linux', true, 'Linux x86_64', '', { inShell: true, isMacShell: false, isWindowsShell: false, isMac: false, modKeyLabel: 'Ctrl', backspaceKeyLabel: 'Bksp' }],
    ['browser on a Mac', false, 'MacIntel', '', { inShell: false, isMacShell: false, isWindowsShell: false, isMac: true, modKeyLabel: '⌘', backspaceKeyLabel: '⌫' }],
    ['shell on a Mac', true, 'MacIntel', '', { inShell: true, isMacShell: true, isWindowsShell: false, isMac: true, modKeyLabel: '⌘', backspaceKeyLabel: '⌫' }],
    ['shell on Windows', true, 'Win32', '', { inShell: true, isMacShell: false, isWindowsShell: true, isMac: false, modKeyLabel: 'Ctrl', backspaceKeyLabel: 'Bksp' }],
    ['empty platform falls back to the user agent', true, '', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', { inShell: true, isMacShell: true, isWindowsShell: false, isMac: true, modKeyLabel: '⌘', backspaceKeyLabel: '⌫' }],
    ['a non-empty platform wins over the user agent', true, 'Linux x86_64', 'Windows NT 10.0', { inShell: true, isMacShell: false, isWindowsShell: false, isMac: false, modKeyLabel: 'Ctrl', backspaceKeyLabel: 'Bksp' }],
  ])('%s', (_name, hasBridge, platform, ua, want) => {
    expect(platformFlags(hasBridge, platform, ua)).toEqual(want);
  });
});

describe('serviceUrlOf', () => {
  it.each([
    ['no bridge value: the built-in address', undefined, 'https://quorvane.com'],
    ['a test shell names a fake service', 'http://127.0.0.1:41234', 'http://127.0.0.1:41234'],
    ['an empty name is no name', '', 'https://quorvane.com'],
    ['a value that is not text is ignored', 41234, 'https://quorvane.com'],
  ])('%s', (_name, fromBridge, want) => {
    expect(serviceUrlOf(fromBridge, 'https://quorvane.com')).toBe(want);
  });
});
