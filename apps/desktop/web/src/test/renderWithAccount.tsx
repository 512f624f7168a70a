import { render } from '@testing-library/react';
import type { ReactElement } from 'react';
import { AccountStoreContext, type AccountStore } from '../stores/accountStore';
import { ToastProvider } from '../ui/Toast/ToastProvider';

/** Renders a view under a toast stack with the given account store in place of the page's own. */
export function renderWithAccount(ui: ReactElement, store: AccountStore) {
  return render(
    <AccountStoreContext.Provider value={store}>
      <ToastProvider>{ui}</ToastProvider>
    </AccountStoreContext.Provider>,
  );
}

export const toastTitles = () => [...document.querySelectorAll('.toast:not(.is-leaving) .toast-title')].map((t) => t.textContent);
