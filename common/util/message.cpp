/*
 * Delivers a message to the sink's handler, or to stderr when none was set; the recorder supplies
 * a handler that stores each message.
 */
#include "util/message.h"

#include <cstdio>

namespace vardane {

void MessageSink::Show(const std::string& text, const std::string& caption) const {
    if (m_handler)
        m_handler(text, caption);
    else
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

MessageSink MessageRecorder::Sink() {
    return MessageSink([this](const std::string& text, const std::string& caption) {
        // Every sink from one recorder appends to this same list.
        m_entries.push_back({text, caption});
    });
}

std::vector<std::string> MessageRecorder::texts() const {
    std::vector<std::string> out;
    for (const auto& e : m_entries) out.push_back(e.text);
    return out;
}

}  // namespace vardane
