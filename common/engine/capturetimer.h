#pragma once
// The periodic call that drives the live capture cycle: the host's timer
// (util/timer.h), the same seam the command manager's transfers use. The
// application gives its QTimer-backed one; tests tick by hand.
//
// Threading: the callback must run on the thread that drives the engine.

#include "util/timer.h"

namespace vardane {

using ICaptureTimer = ITimer;

}  // namespace vardane
