/*
 * Builds usage lines and help pages by walking a CLI11 command tree. Leaves flattens nested
 * commands into those without subcommands, Synopsis turns one command's declarations into a line,
 * and the make_ overrides join the two with CLI11's own layout. make_help chooses between a full
 * page and the expanded entry of a single command. ParseErrorText stands apart and only words a
 * failed parse.
 */
#include "util/helpformatter.h"

#include <sstream>

namespace vardane {

namespace {

// The commands of `app` that take options themselves, with the words that
// lead to them: "user add", "user del", ... for a command with commands of
// its own.
void Leaves(const CLI::App* app, const std::string& words,
            std::vector<std::pair<std::string, const CLI::App*>>& out) {
    // The empty filter yields every declared subcommand; calling it without an argument would
    // yield only those met while parsing, and the help would then depend on the command line.
    const auto subs = app->get_subcommands({});
    if (subs.empty()) {
        out.emplace_back(words, app);
        return;
    }
    for (const CLI::App* sub : subs) Leaves(sub, words + " " + sub->get_name(), out);
}

}  // namespace

HelpFormatter::HelpFormatter() {
    label("Positionals", "Arguments");
    column_width(32);
}

std::string HelpFormatter::Synopsis(const CLI::App& command) {
    std::string text;
    auto add = [&text](const std::string& item, bool required, bool repeated) {
        if (!text.empty()) text += ' ';
        text += required ? item : "[" + item + "]";
        // Added after the bracket, so an optional repeated item reads "[--vary SPEC]...".
        if (repeated) text += "...";
    };
    const CLI::Option* help = command.get_help_ptr();
    for (const CLI::Option* opt : command.get_options()) {
        if (opt == help || opt->get_positional()) continue;
        std::string item = opt->get_name(false, true);
        // The names come joined with the short ones first: "-c,--config" is cut after its last
        // comma to "--config". A name without a comma stays whole.
        if (const size_t comma = item.rfind(','); comma != std::string::npos)
            item = item.substr(comma + 1);                                      // the long name
        if (!opt->get_type_name().empty()) item += " " + opt->get_type_name();  // not a flag
        add(item, opt->get_required(),
            opt->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll);
    }
    // A second pass, so that operands follow all the options whatever the order of declaration.
    for (const CLI::Option* opt : command.get_options()) {
        if (!opt->get_positional()) continue;
        add(opt->get_name(true, false), opt->get_required(), opt->get_expected_max() > 1);
    }
    return text;
}

std::string HelpFormatter::make_usage(const CLI::App* app, std::string name) const {
    if (!app->get_subcommands({}).empty()) return "usage: " + name + " COMMAND [OPTIONS]\n";
    const std::string synopsis = Synopsis(*app);
    return "usage: " + name + (synopsis.empty() ? "" : " " + synopsis) + "\n";
}

std::string HelpFormatter::make_subcommand(const CLI::App* sub) const {
    std::vector<std::pair<std::string, const CLI::App*>> leaves;
    Leaves(sub, sub->get_name(), leaves);
    std::string out;
    for (const auto& [words, leaf] : leaves) {
        const std::string synopsis = Synopsis(*leaf);
        out += "  " + words + (synopsis.empty() ? "" : " " + synopsis) + "\n      " +
               leaf->get_description() + "\n";
    }
    return out;
}

std::string HelpFormatter::make_expanded(const CLI::App* sub) const {
    std::vector<std::pair<std::string, const CLI::App*>> leaves;
    Leaves(sub, sub->get_name(), leaves);
    std::string out;
    for (const auto& [words, leaf] : leaves) {
        // make_subcommand knows a leaf only by its own name. The replacement starts after the
        // two-space indent, so "  add NAME" becomes "  user add NAME"; the 2 must change together
        // with the indent written there.
        out += make_subcommand(leaf).replace(2, leaf->get_name().size(), words);
        for (const CLI::Option* opt : leaf->get_options()) {
            if (opt == leaf->get_help_ptr()) continue;
            std::string name = opt->get_positional() ? opt->get_name(true, false)
                                                     : opt->get_name(false, true);
            // Flags have no type name and operands already show their placeholder, so only options
            // with a value get the type added.
            if (!opt->get_positional() && !opt->get_type_name().empty())
                name += " " + opt->get_type_name();
            std::ostringstream line;
            CLI::detail::format_help(line, name, opt->get_description(), get_column_width());
            out += "      " + line.str();
        }
    }
    return out;
}

std::string HelpFormatter::make_help(const CLI::App* app, std::string name,
                                     CLI::AppFormatMode mode) const {
    // CLI11 asks for this mode once per subcommand while it prints the help of the whole tree, so
    // the page's usage line, description and footer must not be repeated here.
    if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
    std::ostringstream out;
    out << make_usage(app, name);
    if (!app->get_description().empty()) out << "\n" << app->get_description() << "\n";
    out << make_subcommands(app, mode);
    out << make_positionals(app);
    out << make_groups(app, mode);
    if (!app->get_footer().empty()) out << "\n" << app->get_footer() << "\n";
    return out.str();
}

std::string ParseErrorText(CLI::App& app, const CLI::ParseError& error) {
    const std::vector<std::string> extras = app.remaining(true);
    const bool named = dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr ||
                       dynamic_cast<const CLI::RequiredError*>(&error) != nullptr;
    // Only a complaint about unexpected or missing arguments gives way to the list of extras.
    // Another error, such as a value that fails its check, keeps its own text even when there are
    // extras.
    if (extras.empty() || !named) return error.what();
    // ExtrasError joins its list from the back.
    return CLI::ExtrasError(std::vector<std::string>(extras.rbegin(), extras.rend())).what();
}

}  // namespace vardane
