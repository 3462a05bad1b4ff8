#pragma once
// Tells the user about a store file that could not be loaded or saved: which
// file, what happened, and that the file on disk was kept. Through the
// message hook, so tests record it. GUI thread only.

#include <string>

namespace vardane {

// `error` is the store's LastError() ("<path>: <what>"). A load that
// succeeded but left an error (a foreign file kept aside) is shown too.
// Returns whether everything went well (nothing was shown).
bool ReportStoreLoad(bool loaded, const std::string& error);
bool ReportStoreSave(bool saved, const std::string& error);

}  // namespace vardane
