#pragma once
// The shell components that start-up adds for the page, each answering the
// operations "<name>.<operation>" that the grant list lets the page call:
//
//   dialog       open {directory: true, multiple: false, title} -> path or null
//   updater      check -> null or {version, currentVersion, date, body};
//                download_and_install -> null once the last offer is installed
//   process      relaunch, exit {code?} -> no answer: the process ends
//   credentials  store {secret} -> null; read -> text or null; delete -> null
//
// Handlers run on the UI thread. Work that blocks (the credential store, the
// update feed and package) runs on a worker of the component, in call order,
// and answers from there; the UI thread never waits for it.

#include "platform/shell.h"

namespace quorvane::platform {

/// The native folder chooser, modal to the calling window.
Component dialog_component();

/// The self-updater with this build's feed and key.
Component updater_component();

/// Restarting or ending the application.
Component process_component();

/// The one device-key item of the platform's secure credential storage.
Component credentials_component();

}  // namespace quorvane::platform
