/*
 * Words the messages shown when a store file fails to load, fails to save or has changed on disk,
 * and returns what happened or what the user chose.
 */
#include "storemessages.h"

#include "userprompt.h"
#include "appmessages.h"

namespace vardane {

bool ReportStoreLoad(bool loaded, const std::string& error) {
    // A load that returns true can still carry an error, so both are tested.
    if (loaded && error.empty()) return true;
    ShowMessage("读取失败：" + error + "\n文件已保留，没有被改动；保存时它会先被改名存放在原处。",
                "Vardane");
    return false;
}

bool ReportStoreSave(bool saved, const std::string& error) {
    if (saved) return true;
    ShowMessage("保存失败：" + error + "\n磁盘上的文件保持原样，修改仍在本页，可稍后再保存。",
                "Vardane");
    return false;
}

bool AskReloadChangedStore(const AppContext& services, const std::string& path) {
    Question q;
    q.text =
        "没有保存：" + path +
        " 在本程序读取之后被其他程序改动过，磁盘上的文件没有被覆盖。\n\n"
        "重新读取：读入磁盘上的新版本。本页的修改仍留在页面上，再保存一次会用它们覆盖新版本。\n"
        "取消：什么也不做，修改仍在本页。";
    q.buttons = {"重新读取", "取消"};
    return Ask(services, q) == 0;
}

}  // namespace vardane
