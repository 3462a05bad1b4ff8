#pragma once
// The questions the pages put to the user (apply or drop typed text, delete a
// rule that strategies use, ...). The application answers them with a message
// box; tests with a scripted answer. The prompt reaches the pages through
// AppContext, never through a process-wide hook. GUI thread only.

#include <cstddef>
#include <string>
#include <vector>

namespace vardane {

struct AppContext;

struct Question {
    std::string text;
    std::string caption = "Vardane";
    // The answers, as button texts; the last is what Esc or closing the box
    // picks and must change nothing.
    std::vector<std::string> buttons;
    size_t defaultButton = 0;  // the one Enter presses
};

class IUserPrompt {
public:
    virtual ~IUserPrompt() = default;
    // The index of the chosen button.
    virtual size_t Ask(const Question& question) = 0;
};

// A modal QMessageBox over the active window.
class CMessageBoxPrompt : public IUserPrompt {
public:
    size_t Ask(const Question& question) override;
};

// Asks through the context's prompt. Without one nothing can be asked: the
// last button (the one that changes nothing) is taken and the question is
// written to stderr.
size_t Ask(const AppContext& services, const Question& question);

}  // namespace vardane
