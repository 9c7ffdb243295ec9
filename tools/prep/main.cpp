// kestral-prep: describes, checks and fills the configuration block of an
// installer executable.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>

#include "tools/prep/build.h"
#include "tools/prep/commands.h"
#include "tools/prep/pack.h"

namespace fs = std::filesystem;
using namespace kestral::prep;

namespace {

constexpr int UsageStatus = 2;

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Describes, checks and fills the configuration block of a kestral installer executable."};
    app.require_subcommand(1);

    std::string initFile;
    bool force = false;
    auto* init = app.add_subcommand("init", "Write a description holding the shipped defaults");
    init->add_option("FILE", initFile, "Where to write it (standard output without)");
    init->add_flag("--force", force, "Write over an existing FILE");

    std::string showExe;
    auto* show = app.add_subcommand("show", "Print the block of an executable as a description");
    show->add_option("EXECUTABLE", showExe, "An installer executable")->required();

    std::string checkConfig;
    auto* check = app.add_subcommand("check", "Check a description without writing anything");
    check->add_option("CONFIG", checkConfig, "A description (TOML)")->required();

    std::string applyConfig, applyExe, applyOut;
    bool inPlace = false;
    auto* apply = app.add_subcommand("apply", "Write the described block into an executable");
    apply->add_option("CONFIG", applyConfig, "A description (TOML)")->required();
    apply->add_option("EXECUTABLE", applyExe, "The installer executable to start from")->required();
    auto* out =
        apply->add_option("-o,--output", applyOut, "Write the result to OUT")->type_name("OUT");
    auto* place = apply->add_flag("--in-place", inPlace, "Rewrite EXECUTABLE itself");
    out->excludes(place);
    place->excludes(out);

    std::string packDir, packOut, packStub, packTarget = "C:\\";
    auto* pack = app.add_subcommand("pack", "Pack a folder into one self-extracting DOS archive");
    pack->add_option("DIR", packDir, "The folder to pack")->required();
    pack->add_option("-o,--output", packOut, "The archive to write")->required()->type_name("OUT");
    pack->add_option("--stub", packStub, "The DOS extractor to put in front")->type_name("FILE");
    pack->add_option("--target", packTarget, "The DOS directory it will unpack into")
        ->type_name("DIR");

    std::string buildConfig, buildOut;
    auto* build = app.add_subcommand("build", "Make the diskettes of a described product");
    build->add_option("CONFIG", buildConfig, "A description (TOML) with archive sources")
        ->required();
    build->add_option("-o,--output", buildOut, "The folder to write")->required()->type_name("DIR");

    try {
        app.parse(argc, argv);
        if (apply->parsed() && applyOut.empty() && !inPlace)
            throw CLI::RequiredError("apply needs -o OUT or --in-place");
    } catch (const CLI::ParseError& e) {
        int status = app.exit(e);
        return status == 0 ? 0 : UsageStatus;
    }

    if (init->parsed()) return InitCommand(initFile, force, std::cout, std::cerr);
    if (show->parsed()) return ShowCommand(showExe, std::cout, std::cerr);
    if (pack->parsed())
        return PackCommand(packDir, packOut, packStub, packTarget, std::cout, std::cerr);
    if (build->parsed()) return BuildCommand(buildConfig, buildOut, std::cout, std::cerr);
    if (check->parsed()) return CheckCommand(checkConfig, std::cout, std::cerr);
    return ApplyCommand(applyConfig, applyExe, inPlace ? fs::path(applyExe) : fs::path(applyOut),
                        std::cerr);
}
