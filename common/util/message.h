#pragma once
// Where the core's messages for the user go: a seam of the host. The
// application shows a message box, the CLI prints to stderr or keeps the text
// for its own error line, tests record. Each workspace is built with one and
// hands it to the objects that show messages (the engine, the service
// commands); nothing in the core reaches a process-wide hook.

#include <functional>
#include <string>
#include <vector>

namespace vardane {

class MessageSink {
public:
    using Handler = std::function<void(const std::string& text, const std::string& caption)>;

    // Writes "caption: text" to stderr.
    MessageSink() = default;
    explicit MessageSink(Handler handler) : m_handler(std::move(handler)) {}

    // Caption defaults to the application's name, "Vardane". The handler may
    // run a modal loop.
    void Show(const std::string& text, const std::string& caption = "Vardane") const;

private:
    Handler m_handler;
};

// Keeps every message shown through its Sink(), in order. The recorder must
// outlive the sinks it hands out. One thread.
class MessageRecorder {
public:
    MessageRecorder() = default;
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    struct Entry {
        std::string text;
        std::string caption;
    };
    MessageSink Sink();
    const std::vector<Entry>& entries() const { return m_entries; }
    std::vector<std::string> texts() const;
    void clear() { m_entries.clear(); }

private:
    std::vector<Entry> m_entries;
};

}  // namespace vardane
