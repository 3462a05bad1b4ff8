#include "util/message.h"

#include <cstdio>
#include <mutex>

namespace vardane {

namespace {
std::mutex g_mutex;
MessageHandler g_handler;
}  // namespace

MessageHandler SetMessageHandler(MessageHandler handler) {
    std::lock_guard lock(g_mutex);
    std::swap(g_handler, handler);
    return handler;
}

void ShowMessage(const std::string& text, const std::string& caption) {
    MessageHandler handler;
    {
        std::lock_guard lock(g_mutex);
        handler = g_handler;
    }
    // Called outside the lock: a handler may run a modal loop that shows more.
    if (handler) {
        handler(text, caption);
    } else {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
}

MessageRecorder::MessageRecorder() {
    m_previous = SetMessageHandler(
        [this](const std::string& text, const std::string& caption) { m_entries.push_back({text, caption}); });
}

MessageRecorder::~MessageRecorder() { SetMessageHandler(std::move(m_previous)); }

std::vector<std::string> MessageRecorder::texts() const {
    std::vector<std::string> out;
    for (const auto& e : m_entries) out.push_back(e.text);
    return out;
}

}  // namespace vardane
