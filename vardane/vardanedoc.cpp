/*
 * Constructs the document and implements its save as an empty file.
 */
#include "vardanedoc.h"

#include <QSaveFile>

namespace vardane {

CVardaneDoc::CVardaneDoc(QObject* parent) : QObject(parent) {}

bool CVardaneDoc::SaveEmptyDocument(const QString& path, QString* error) {
    QSaveFile file(path);
    // QSaveFile leaves an existing file untouched until commit() replaces it.
    if (!file.open(QIODevice::WriteOnly) || !file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace vardane
