#pragma once
// The body of a custom-scheme response as WebKit reads it.
//
// WebKit reads a response body in pieces of 8 KiB, asking for the next piece
// from the completion of the last. A GIO stream completes every asynchronous
// read in a later turn of the main loop, so a preview of a few hundred KiB
// took dozens of turns, each queued behind whatever else the UI thread had to
// do and each sent on to the web process as it came. This stream completes
// each read within the call, so the whole body reaches WebKit in the one turn
// that answers the request.

#include <cstdint>
#include <vector>

#include <gio/gio.h>

namespace quorvane::platform::linux_backend {

/// A stream over `body` (taken over, not copied) whose asynchronous reads
/// complete before they return. Transfer full.
GInputStream* body_stream_new(std::vector<uint8_t> body);

}  // namespace quorvane::platform::linux_backend
