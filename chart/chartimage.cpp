/*
 * Renders an image through a callback and writes it as PNG, for a process that may have no Qt
 * application yet. SavePng checks the size, makes sure an application object exists, and only then
 * calls the callback, because drawing text needs that object.
 */
#include "chartimage.h"

#include <QGuiApplication>
#include <QImageWriter>
#include <cstdio>
#include <memory>

#include "chartpainter.h"

namespace vardane {

namespace {

// Fonts need a GUI application object; a command-line program has none.
void EnsureGuiApplication() {
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps references to argc and argv, so they are static and outlive this call.
    static int argc = 1;
    static char name[] = "vardane-cli";
    static char* argv[] = {name, nullptr};
    // Qt's start-up notes (no runtime folder and the like) are noise on a command line.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtCriticalMsg || type == QtFatalMsg)
                fprintf(stderr, "%s\n", qPrintable(text));
        });
    static std::unique_ptr<QGuiApplication> app = std::make_unique<QGuiApplication>(argc, argv);
    // The filter covers only the construction; later Qt messages go to the earlier handler again.
    qInstallMessageHandler(previous);
}

}  // namespace

bool SavePng(int width, int height, const std::function<QImage(QSize)>& render,
             const std::string& path, std::string* error) {
    if (width < 200 || height < 200 || width > 10000 || height > 10000) {
        if (error) *error = "image size out of range";
        return false;
    }
    EnsureGuiApplication();
    QImageWriter writer(QString::fromStdString(path), "png");
    if (!writer.write(render(QSize(width, height)))) {
        if (error) *error = path + ": " + writer.errorString().toStdString();
        return false;
    }
    return true;
}

bool SaveChartPng(CChartData& data, int width, int height, const std::string& title,
                  unsigned windowLen, const std::string& path, std::string* error) {
    // Capturing by reference is fine because SavePng calls the callback before it returns.
    // Rendering also rewrites the pixel points in `data`.
    return SavePng(
        width, height,
        [&](QSize size) {
            return RenderChart(data, size, QString::fromStdString(title), windowLen);
        },
        path, error);
}

}  // namespace vardane
