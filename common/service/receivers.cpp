#include "service/receivers.h"

namespace vardane {

namespace {
// GUI thread only, like every other part of the service client.
IReplayTarget* g_replayTarget = nullptr;
}  // namespace

IReplayTarget* SetReplayTarget(IReplayTarget* target) {
    IReplayTarget* previous = g_replayTarget;
    g_replayTarget = target;
    return previous;
}

IReplayTarget* GetReplayTarget() {
    return g_replayTarget;
}

}  // namespace vardane
