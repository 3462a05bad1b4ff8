#pragma once
// Tells the user about a store file that could not be loaded or saved: which
// file, what happened, and that the file on disk was kept. Through the
// message hook, so tests record it. Also keeps the pages' stores in step with
// a file that another program saved. GUI thread only.

#include <string>
#include <vector>

namespace vardane {

struct AppContext;

// `error` is the store's LastError() ("<path>: <what>"). A load that
// succeeded but left an error (a foreign file kept aside) is shown too.
// Returns whether everything went well (nothing was shown).
bool ReportStoreLoad(bool loaded, const std::string& error);
bool ReportStoreSave(bool saved, const std::string& error);

// After a save was refused because another program changed `path`: asks
// whether to read the file again. True when the user wants it read.
bool AskReloadChangedStore(const AppContext& services, const std::string& path);

// Reads the store's file again when another program saved it since it was
// read or written here, so that a page starts editing the newest records.
template <typename Store>
void RefreshStore(Store& store) {
    if (store.ChangedOnDisk()) ReportStoreLoad(store.Reload(), store.LastError());
}

// Hands a page's working copy to the store (which saves it) and reports a
// failure. When another program changed the file since it was read, nothing
// is overwritten: the user is told and offered to read it again; the page
// keeps its working copy, so a second 保存 writes it over the newer file.
template <typename Store, typename Record>
bool SaveStoreList(const AppContext& services, Store& store, const std::vector<Record>& list) {
    if (store.SetAll(list)) return true;
    if (!store.ChangedOnDisk()) return ReportStoreSave(false, store.LastError());
    if (AskReloadChangedStore(services, store.Path()))
        ReportStoreLoad(store.Reload(), store.LastError());
    return false;
}

}  // namespace vardane
