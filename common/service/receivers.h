#pragma once
// Who receives the results of service commands.
//
// Threading: everything here is used on the GUI thread only (the thread that
// drives the command manager).

#include <string>

namespace vardane {

// A page that asked for a command and rebuilds its controls from the data
// cache when the reply has arrived. A command never owns its receiver: the
// page must outlive the commands it is the receiver of (or not be given as
// one).
class IPageReceiver {
public:
    virtual ~IPageReceiver() = default;
    virtual void RefreshPage() = 0;
    // The command's transfer failed (no answer from the service); `why` is
    // the transfer's own reason. Called before the command's message and
    // RefreshPage(); by default nothing is shown beyond those.
    virtual void TransferFailed(const std::string& why) { (void)why; }
};

// What shows a live table's road: the chart view in the application, a
// collector in the CLI. The road reply hands its road over here.
class IReplayTarget {
public:
    virtual ~IReplayTarget() = default;
    // Replays `roadText` (UTF-8, one result character each) through the
    // strategy named `strategyName`; `remember` asks to keep the table and
    // strategy for later replays.
    virtual void Replay(int tableId, const std::string& strategyName, const std::string& roadText,
                        bool remember) = 0;
    // The road of `tableId` could not be fetched (transport error, HTTP error
    // status, too slow, over the time limit). Nothing is replayed, so the
    // chart keeps what it shows; the target may say so in its status bar.
    virtual void RoadFetchFailed(int tableId) = 0;
};

// The process-wide replay target: registered by whoever shows the chart,
// cleared (nullptr) before it is destroyed. Not owned. Returns the previous one.
IReplayTarget* SetReplayTarget(IReplayTarget* target);
IReplayTarget* GetReplayTarget();

}  // namespace vardane
