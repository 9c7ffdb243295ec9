// The demo's DOS product (demo/dos) built by kestral-prep build, for the
// tests that install it on the host and in DOSBox, and what its
// installation must leave.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace kestral::e2e {

// A path as one word of a shell's command line (temporary paths, which
// hold no quote).
std::string Quote(const std::filesystem::path& path);

// Status of a command run by the shell; its standard output and error in
// `out`.
int CaptureCommand(const std::string& command, std::string* out);

std::string ReadBytes(const std::filesystem::path& path);

// The CRC-32 that ends an installation record's FILE line for a file of
// these bytes: eight hexadecimal digits, as zlib reckons it.
std::string RecordCrc(const std::string& bytes);

// Every file below `root` by its path from there (after `under`), with its
// bytes.
std::map<std::string, std::string> FileTree(const std::filesystem::path& root,
                                            const std::string& under = "");

// What sets an installed tree apart from the one expected, a line a file
// ("NAME was not installed", "NAME differs from its source", "NAME was
// not expected"); empty when they are the same.
std::string TreeDifference(const std::map<std::string, std::string>& installed,
                           const std::map<std::string, std::string>& expected);

// The images DISK1.IMG to DISK`count`.IMG of a build's output folder,
// comma-separated, as --floppy takes them after "A=".
std::string ImageList(const std::filesystem::path& dist, int count);

// The demo's description and text files copied to `work`/product, its
// filler written there by its generator, and the diskettes built by
// `prep` into `work`/dist with the build's INSTALL.EXE and extractor.
// `edit`, when given, changes the description before the build.
struct DemoProduct {
    std::filesystem::path Product, Dist;
    int Status = -1;     // 0 when all of it was made
    std::string Output;  // the build's, or the failing step's
};
// `edit`, when given, rewrites the description; `prepare` may change the
// product's files before the build.
DemoProduct BuildDemoProduct(const std::filesystem::path& work, const std::string& prep,
                             std::string (*edit)(std::string) = nullptr,
                             const std::function<void(const std::filesystem::path&)>& prepare = {});

// The tree the product installs below its target, C:\KDOS: BASE at the
// top, DATA1 and DATA2 in DATA.
std::map<std::string, std::string> DemoInstalledTree(const std::filesystem::path& product);

// The whole installation, a diskette swap when the installer asks for the
// next diskette: Yes to every question, No to the restart.
extern const char* const DemoInstallScript;

// The demo without the start-up file offers and the restart question (a
// description edit for BuildDemoProduct): the closing message comes right
// after the 2-second pause that ends the last archive, and the only key
// then is the one that closes it. The script installs it in every home.
std::string WithoutStartupOffers(std::string description);
extern const char* const DemoInstallScriptWithoutOffers;

// The same installation for any layout of the product on diskettes: each
// prompt for a diskette gets the one it names, as often as the layout asks.
extern const char* const DemoLayoutFreeScript;
// The same for a product without questions (the spanned product): the
// closing message is waited for through every swap.
extern const char* const ManyDisketteScript;
// The description built for another diskette size (a description edit).
std::string For720K(std::string description);
// The installer given as SETUP.EXE beside the description, without the
// start-up file offers: the build writes it under that name.
std::string WithSetupExe(std::string description);
// The demo with an uninstaller in the target, as [uninstall] gives it by
// default.
std::string WithUninstall(std::string description);
// The demo with a data file of 2,000,000 bytes, half of them random, in
// DATA1 (DATA1/ATLAS.DAT), no question and no start-up offers: build lays
// it over more 360K diskettes than the demo's three, the file cut into
// parts on several of them. `Diskettes` counts the diskettes built.
struct SpannedProduct : DemoProduct {
    int Diskettes = 0;
};
SpannedProduct BuildSpannedProduct(const std::filesystem::path& work, const std::string& prep);
constexpr size_t SpannedFileSize = 2'000'000;
// The whole installation of it: each diskette inserted as the installer
// asks for it.
std::string SpannedInstallScript(int diskettes);

}  // namespace kestral::e2e
