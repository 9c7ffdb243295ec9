// kestral-prep: describes, checks and fills the configuration block of an
// installer executable.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>

#include "kestral_version.h"
#include "platform/host/common/closest_name.h"
#include "tools/prep/build.h"
#include "tools/prep/commands.h"
#include "tools/prep/fat12_image.h"
#include "tools/prep/pack.h"
#include "tools/prep/subcommand.h"

namespace fs = std::filesystem;
using namespace kestral::prep;

namespace {

constexpr int UsageStatus = 2;
constexpr std::string_view Program = "kestral-prep";

// CLI11 keeps references to the variables given to it and fills them during the parse, long after
// this function has returned. The arguments therefore live in a shared_ptr, which the returned
// closure holds until it runs. The other Define functions work the same way. Without FILE the path
// stays empty.
Run DefineInit(CLI::App& app) {
    struct Args {
        std::string file;
        bool force = false;
    };
    auto a = std::make_shared<Args>();
    app.add_option("FILE", a->file, "Where to write it (standard output without)");
    app.add_flag("--force", a->force, "Write over an existing FILE");
    return [a] { return InitCommand(a->file, a->force, std::cout, std::cerr); };
}

Run DefineShow(CLI::App& app) {
    auto exe = std::make_shared<std::string>();
    app.add_option("EXECUTABLE", *exe, "An installer executable")->required();
    return [exe] { return ShowCommand(*exe, std::cout, std::cerr); };
}

Run DefineCheck(CLI::App& app) {
    struct Args {
        std::string config;
        bool strict = false;
    };
    auto a = std::make_shared<Args>();
    app.add_option("CONFIG", a->config, "A description (TOML)")->required();
    app.add_flag("--strict", a->strict, "Refuse a description that draws a warning");
    return [a] { return CheckCommand(a->config, a->strict, std::cout, std::cerr); };
}

Run DefineApply(CLI::App& app) {
    struct Args {
        std::string config, exe, out;
        bool inPlace = false, strict = false;
    };
    auto a = std::make_shared<Args>();
    app.add_option("CONFIG", a->config, "A description (TOML)")->required();
    app.add_option("EXECUTABLE", a->exe, "The installer executable to start from")->required();
    // The two ways to name the destination exclude each other, and the callback below demands one
    // of them, so a successful parse leaves exactly one.
    auto* out = app.add_option("-o,--output", a->out, "Write the result to OUT")->type_name("OUT");
    auto* place = app.add_flag("--in-place", a->inPlace, "Rewrite EXECUTABLE itself");
    out->excludes(place);
    place->excludes(out);
    app.add_flag("--strict", a->strict, "Refuse a description that draws a warning");
    // Runs inside app.parse once the values are stored. ValidationError is a ParseError, so main
    // reports it as a usage mistake with a hint at this command's help.
    app.callback([a] {
        if (a->out.empty() && !a->inPlace)
            throw CLI::ValidationError("apply needs -o OUT or --in-place");
    });
    return [a] {
        return ApplyCommand(a->config, a->exe, a->inPlace ? fs::path(a->exe) : fs::path(a->out),
                            a->strict, std::cerr);
    };
}

// --exclude PATTERN, as often as needed: the patterns given replace the
// default list, and --exclude '' alone leaves nothing out.
CLI::Option* AddExclude(CLI::App& app, std::vector<std::string>& patterns) {
    // Each --exclude takes exactly one value, so in "--exclude *.bak DIR" the folder stays a
    // positional argument; TakeAll then collects the values of repeated options. The option is
    // returned so that callers can ask whether it was given at all.
    return app
        .add_option("--exclude", patterns,
                    "Leave out files and folders of this name pattern (again for more; default "
                    "'*~' '.*')")
        ->type_name("PATTERN")
        ->allow_extra_args(false)
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// Drops empty patterns. A lone --exclude '' thus yields an empty list, while '' together with
// '*.bak' yields just '*.bak'.
std::vector<std::string> Patterns(const std::vector<std::string>& given) {
    std::vector<std::string> patterns;
    for (const std::string& p : given)
        if (!p.empty()) patterns.push_back(p);
    return patterns;
}

Run DefinePack(CLI::App& app) {
    struct Args {
        std::string dir, out, stub, target = "C:\\";
        std::vector<std::string> exclude;
    };
    auto a = std::make_shared<Args>();
    app.add_option("DIR", a->dir, "The folder to pack")->required();
    app.add_option("-o,--output", a->out, "The archive to write")->required()->type_name("OUT");
    app.add_option("--stub", a->stub, "The DOS extractor to put in front")->type_name("FILE");
    app.add_option("--target", a->target, "The DOS directory it will unpack into")
        ->type_name("DIR");
    CLI::Option* exclude = AddExclude(app, a->exclude);
    // The default list depends on whether the option was given, not on the list being empty, or
    // --exclude '' could not switch the defaults off. `exclude` belongs to the CLI::App, which
    // must outlive this closure.
    return [a, exclude] {
        return PackCommand(a->dir, a->out, a->stub, a->target,
                           exclude->count() ? Patterns(a->exclude) : DefaultExclude, std::cout,
                           std::cerr);
    };
}

Run DefineBuild(CLI::App& app) {
    struct Args {
        std::string config, out, installer, extractor;
        std::vector<std::string> exclude;
        BuildOverrides overrides;
    };
    auto a = std::make_shared<Args>();
    app.add_option("CONFIG", a->config, "A description (TOML) with archive sources")->required();
    app.add_option("-o,--output", a->out, "The folder to write")->required()->type_name("DIR");
    app.add_flag("--strict", a->overrides.Strict, "Refuse a description that draws a warning");
    app.add_option("--diskette", a->overrides.Diskette,
                   "The capacity of the diskettes, over [build] diskette")
        ->type_name("SIZE")
        ->check([](const std::string& v) {
            std::string why;
            // A CLI11 check returns an empty string to accept and a message to refuse. The format
            // found is dropped here; the option keeps the text as given.
            return FindFormat(v, &why) ? std::string() : why;
        });
    app.add_option("--cluster-size", a->overrides.ClusterSize,
                   "The target disk's cluster size, over [build] cluster_size")
        ->type_name("BYTES")
        ->check([](const std::string& v) {
            char* end = nullptr;
            long long n = std::strtoll(v.c_str(), &end, 10);
            // The whole text must be a number: "4096x" leaves `end` on the x and is judged as 0
            // instead. The test for empty text is needed because strtoll leaves `end` on the
            // terminator there too.
            return *end == '\0' && !v.empty() ? ClusterSizeFault(n) : ClusterSizeFault(0);
        });
    app.add_option("--installer", a->installer, "The DOS installer to fill, over [build] installer")
        ->type_name("FILE");
    app.add_option("--extractor", a->extractor,
                   "The DOS extractor for every archive, over [build] extractor")
        ->type_name("FILE");
    CLI::Option* exclude = AddExclude(app, a->exclude);
    return [a, exclude] {
        // Paths are parsed as plain strings and moved into the overrides only now, when the parse
        // has filled them. Exclude is touched only if the option was given.
        a->overrides.Installer = a->installer;
        a->overrides.Extractor = a->extractor;
        if (exclude->count()) a->overrides.Exclude = Patterns(a->exclude);
        return BuildCommand(a->config, a->out, a->overrides, std::cout, std::cerr);
    };
}

// One row a command: a new command is a new row.
const Subcommand Subcommands[] = {
    {"init", "Write a description holding the shipped defaults", DefineInit},
    {"show", "Print the block of an executable as a description", DefineShow},
    {"check", "Check a description without writing anything", DefineCheck},
    {"apply", "Write the described block into an executable", DefineApply},
    {"pack", "Pack a folder into one self-extracting DOS archive", DefinePack},
    {"build", "Make the diskettes of a described product", DefineBuild},
};

// Prints the message and a pointer to the help, and returns the status to exit with. With the
// command "apply" the hint reads "Try 'kestral-prep apply --help'."; without one the name and its
// blank are left out.
int Usage(const std::string& message, std::string_view command = {}) {
    std::cerr << Program << ": " << message << "\n"
              << "Try '" << Program << (command.empty() ? "" : " ") << command << " --help'.\n";
    return UsageStatus;
}

std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const Subcommand& s : Subcommands) names.emplace_back(s.Name);
    return names;
}

// CLI11 keeps names without their dashes, so they are put back to compare with what was typed.
// Positional arguments have neither long nor short names and add nothing.
std::vector<std::string> OptionNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::Option* o : app.get_options()) {
        for (const std::string& n : o->get_lnames()) names.push_back("--" + n);
        for (const std::string& n : o->get_snames()) names.push_back("-" + n);
    }
    return names;
}

// Suggests the closest valid name, or lists them all when none is close. `what` must be a singular
// that takes a plain "s", as "command" gives "the commands are".
std::string Unknown(std::string_view what, const std::string& given,
                    const std::vector<std::string>& valid) {
    std::string message = "unknown " + std::string(what) + " '" + given + "'";
    std::string closest = ClosestName(given, valid);
    if (!closest.empty()) return message + "; did you mean '" + closest + "'?";
    std::string list;
    for (const std::string& v : valid) list += (list.empty() ? "" : ", ") + v;
    return message + "; the " + std::string(what) + "s are " + list;
}

// Names an unknown command or option before CLI11 does, whose message
// would name neither the mistake nor the fix. Empty when all are known.
std::string UnknownName(const std::vector<std::string>& args, CLI::App& app, std::string* command) {
    // Words before the command can only be options of the tool itself. `*command` stays empty
    // through this part, so the hint in Usage points at the general help.
    size_t i = 0;
    for (; i < args.size() && args[i].starts_with('-'); ++i) {
        // After "--" the words are no longer options; judging them is left to CLI11.
        if (args[i] == "--") return "";
        // Cuts "--name=value" to its name; without a '=' find gives npos and substr keeps the
        // whole word.
        std::string name = args[i].substr(0, args[i].find('='));
        if (name != "--help" && name != "-h" && name != "--version")
            return Unknown("option", name, {"--help", "--version"});
    }
    if (i == args.size()) return "";
    CLI::App* sub = nullptr;
    // The empty filter asks for all defined subcommands; the call without an argument would give
    // only parsed ones, and nothing has been parsed yet.
    for (CLI::App* s : app.get_subcommands({}))
        if (s->get_name() == args[i]) sub = s;
    if (!sub) return Unknown("command", args[i], Names());
    *command = args[i];
    std::vector<std::string> options = OptionNames(*sub);
    for (++i; i < args.size() && args[i] != "--"; ++i) {
        const std::string& arg = args[i];
        // A lone "-" and words without a dash pass as values. Anything else with a leading dash is
        // taken for an option, even right after one that expects a value, so such a value must be
        // joined to it: --exclude=-x.
        if (arg.size() < 2 || arg[0] != '-') continue;
        std::string name = arg.substr(0, arg.find('='));
        // -oOUT: a short option with its value joined.
        if (!name.starts_with("--")) name = name.substr(0, 2);
        if (std::find(options.begin(), options.end(), name) == options.end())
            return Unknown("option", name, options);
    }
    return "";
}

// Writing to a full disk or a closed pipe shows only when the stream is
// flushed; the status must say so.
int Flushed(int status) {
    std::cout.flush();
    if (!std::cout) {
        // A failed stream need not have set errno; EIO then stands in, so that the message does
        // not read as success.
        std::cerr << Program << ": standard output: " << std::strerror(errno ? errno : EIO) << "\n";
        // A command that already failed keeps its own status; only a 0 is turned into Refused.
        return status == 0 ? Refused : status;
    }
    return status;
}

}  // namespace

// Defines every subcommand, checks the words for unknown names, lets CLI11 parse them and then
// runs the one command that was parsed. The subcommands must be defined before UnknownName, which
// reads the valid names from them.
int main(int argc, char** argv) {
    // A file-size limit (ulimit -f) would otherwise end the tool in the
    // middle of a write, past every clean-up; ignored, the write fails as
    // on a full disk, and the temporary file or folder goes with the
    // refusal.
    signal(SIGXFSZ, SIG_IGN);
    CLI::App app{
        "Describes, checks and fills the configuration block of a kestral installer executable."};
    app.name(std::string(Program));
    app.set_version_flag("--version", std::string(Program) + " " + KESTRAL_VERSION);
    app.require_subcommand(1);
    // Declared after `app`, so the closures, some of which hold pointers to its options, are
    // destroyed before it.
    std::vector<std::pair<CLI::App*, Run>> runs;
    for (const Subcommand& s : Subcommands) {
        CLI::App* sub = app.add_subcommand(std::string(s.Name), std::string(s.Summary));
        runs.emplace_back(sub, s.Define(*sub));
    }

    std::vector<std::string> args(argv + 1, argv + argc);
    std::string command;
    std::string unknown = UnknownName(args, app, &command);
    if (!unknown.empty()) return Usage(unknown, command);
    // UnknownName finds nothing wrong with an empty command line, so it is caught here, where the
    // message can list the commands.
    if (args.empty()) {
        std::string list;
        for (const std::string& name : Names()) list += (list.empty() ? "" : ", ") + name;
        return Usage("a command is needed: " + list);
    }

    try {
        // Help and version requests arrive as exceptions derived from ParseError. Their handlers
        // must stand before the ParseError one, or asking for help would end as a usage mistake.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return Flushed(app.exit(e));
    } catch (const CLI::CallForAllHelp& e) {
        return Flushed(app.exit(e));
    } catch (const CLI::CallForVersion& e) {
        return Flushed(app.exit(e));
    } catch (const CLI::ParseError& e) {
        return Usage(e.what(), command);
    }
    // The command runs outside the try block, so the handlers above see only what the parse
    // throws.
    for (auto& [sub, run] : runs)
        if (sub->parsed()) return Flushed(run());
    return Usage("a command is needed");
}
