#pragma once
// The one way the core shows a modal message: the application installs a
// message box, the CLI prints to stderr, tests record.

#include <functional>
#include <string>
#include <vector>

namespace vardane {

using MessageHandler = std::function<void(const std::string& text, const std::string& caption)>;

// Installs `handler` and returns the previous one. An empty handler restores
// the default, which writes "caption: text" to stderr.
MessageHandler SetMessageHandler(MessageHandler handler);

// Caption defaults to the application's name, "Vardane".
void ShowMessage(const std::string& text, const std::string& caption = "Vardane");

// Records every message while alive (for tests and scripted runs) and
// restores the previous handler when destroyed.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    struct Entry {
        std::string text;
        std::string caption;
    };
    const std::vector<Entry>& entries() const { return m_entries; }
    std::vector<std::string> texts() const;
    void clear() { m_entries.clear(); }

private:
    std::vector<Entry> m_entries;
    MessageHandler m_previous;
};

}  // namespace vardane
