#pragma once

#include <QString>

// The single-instance gate: three named locks shared by every copy of the program and
// the updater tool, as files under the user's runtime folder locked with flock(2). A lock
// held by a process is released by the system when that process ends, however it ends.
//
//   updater   "vantorel_mirelune_updater.lock"  probed: held by the updater tool while
//                                               it runs
//   instance  "vantorel_mirelune_inst.lock"     probed up to ten times, 500 ms apart
//   app       "vantorel_mirelune_app.lock"      taken and held for the life of the process
//
// A lock file that exists but cannot be opened (another user's) counts as held. Other
// failures are logged and count as free. The files are opened close-on-exec, so the
// programs the application starts never hold them; they are made with mode 0600.
//
// Main thread, once, before any window.
namespace InstanceGate {

// Runs all three steps and answers whether this copy must not run: the updater is
// running, the instance lock stayed held through every try, or another copy runs. The
// application lock is held from here on in every case.
bool isInstanceBlocked();

// The folder of the lock files: the user's runtime folder ($XDG_RUNTIME_DIR), or without
// one the user's cache folder.
QString lockFolder();

} // namespace InstanceGate
