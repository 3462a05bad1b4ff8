#include "storemessages.h"

#include "util/message.h"

namespace vardane {

bool ReportStoreLoad(bool loaded, const std::string& error) {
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

}  // namespace vardane
