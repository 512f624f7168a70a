import { useCallback, useRef, useState } from 'react';
import type { DataSource } from '../../bridge/source';
import { counted, errorText } from '../../bridge/text';
import type { ToastApi, ToastOptions } from '../../ui/Toast/ToastProvider';

export interface SendProgressState {
  done: number;
  total: number;
}

export interface SendToGallery {
  /** Progress while a send runs, else null; the Send button shows it and stays disabled meanwhile. */
  sending: SendProgressState | null;
  sendToGallery(galleryId: string): Promise<void>;
}

/**
 * The workspace's send flow: uploads the keepers (ids in list order) to one gallery and reports the outcome as a
 * toast. One send at a time; the caller closes the send dialog before calling.
 */
export function useSendToGallery(source: DataSource, keeperIds: readonly string[], toast: ToastApi['toast']): SendToGallery {
  const [sending, setSending] = useState<SendProgressState | null>(null);
  const running = useRef(false);
  const ids = useRef(keeperIds);
  ids.current = keeperIds;

  const sendToGallery = useCallback(
    async (galleryId: string) => {
      const keepers = [...ids.current];
      if (!source.sendKeepers || keepers.length === 0 || running.current) return;
      running.current = true;
      setSending({ done: 0, total: keepers.length });
      try {
        const outcome = await source.sendKeepers(keepers, galleryId, (done, total) => setSending({ done, total }));
        toast(sentToast(outcome.total, outcome.failures));
      } catch (failure) {
        toast({ tone: 'error', duration: 0, title: 'Send failed', description: errorText(failure) });
      } finally {
        running.current = false;
        setSending(null);
      }
    },
    [source, toast],
  );

  return { sending, sendToGallery };
}

/** The outcome of a send, from the source's figures. */
export function sentToast(total: number, failures: number): ToastOptions {
  // Never claim more sent than the source confirmed, whatever figures it hands back.
  const failed = Math.min(Math.max(0, failures), total);
  if (failed > 0) {
    return {
      tone: 'error',
      duration: 0,
      title: `Sent ${total - failed} of ${counted(total, 'keeper')}`,
      description: `${failed} failed to upload. Try sending again.`,
    };
  }
  return { tone: 'success', title: `Sent ${counted(total, 'keeper')} to your gallery` };
}
