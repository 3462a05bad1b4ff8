#pragma once
// The application's messages for the user. The pages show through
// ShowMessage, and the application's workspace is built with AppMessages(),
// so what the engine and the service commands say reaches the same place: a
// message box once CVardaneApp has installed it, stderr before. App tests
// record it with AppMessageRecorder. GUI thread only.

#include <string>
#include <vector>

#include "util/message.h"

namespace vardane {

// Makes `sink` the application's and returns the previous one.
MessageSink SetAppMessageSink(MessageSink sink);

// Caption defaults to the application's name, "Vardane".
void ShowMessage(const std::string& text, const std::string& caption = "Vardane");

// A sink that shows through ShowMessage: what the application's workspace
// is built with.
MessageSink AppMessages();

// Records every application message while alive; restores the previous sink
// when destroyed.
class AppMessageRecorder {
public:
    AppMessageRecorder();
    ~AppMessageRecorder();
    AppMessageRecorder(const AppMessageRecorder&) = delete;
    AppMessageRecorder& operator=(const AppMessageRecorder&) = delete;

    const std::vector<MessageRecorder::Entry>& entries() const { return m_recorder.entries(); }
    std::vector<std::string> texts() const { return m_recorder.texts(); }
    void clear() { m_recorder.clear(); }

private:
    MessageRecorder m_recorder;
    MessageSink m_previous;
};

}  // namespace vardane
