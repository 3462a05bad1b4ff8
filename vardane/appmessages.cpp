#include "appmessages.h"

namespace vardane {

namespace {
MessageSink& AppSink() {
    static MessageSink sink;
    return sink;
}
}  // namespace

MessageSink SetAppMessageSink(MessageSink sink) {
    std::swap(AppSink(), sink);
    return sink;
}

void ShowMessage(const std::string& text, const std::string& caption) {
    // A copy: the sink may run a modal loop in which another is installed.
    const MessageSink sink = AppSink();
    sink.Show(text, caption);
}

MessageSink AppMessages() {
    return MessageSink(
        [](const std::string& text, const std::string& caption) { ShowMessage(text, caption); });
}

AppMessageRecorder::AppMessageRecorder() : m_previous(SetAppMessageSink(m_recorder.Sink())) {}

AppMessageRecorder::~AppMessageRecorder() {
    SetAppMessageSink(std::move(m_previous));
}

}  // namespace vardane
