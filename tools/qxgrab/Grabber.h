// The capture form of qxgrab: open a board, configure it through the tree, capture, save, report.
#pragma once

#include <cstdio>

#include "platform/host/DriverHost.h"
#include "tools/qxgrab/GrabOptions.h"

namespace qxgrab {

// Runs one capture session on an enumerated host: opens the board the options name (the first by default), applies
// the options through the published tree, keeps the requests in flight until `count` requests came back, writes
// each captured image to the output folder, prints one line per request to `out` and the driver's statistics at
// the end, and closes the board. A progress line goes to `progress` when it is not null (a terminal). Answers the
// exit status: 0 when every request came back with an image, 1 otherwise. Throws qxhost::HostError when the board
// cannot be opened or an option's value is refused by the driver (the message names the option).
int RunCapture(qxhost::DriverHost& host, const GrabOptions& options, FILE* out, FILE* progress);

}  // namespace qxgrab
