// The demo's DOS product (demo/dos) built by kestral-prep build, for the
// tests that install it on the host and in DOSBox, and what its
// installation must leave.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace kestral::e2e {

// Status of a command run by the shell; its standard output and error in
// `out`.
int CaptureCommand(const std::string& command, std::string* out);

std::string ReadBytes(const std::filesystem::path& path);

// Every file below `root` by its path from there (after `under`), with its
// bytes.
std::map<std::string, std::string> FileTree(const std::filesystem::path& root,
                                            const std::string& under = "");

// The demo's description and text files copied to `work`/product, its
// filler written there by its generator, and the diskettes built by
// `prep` into `work`/dist with the build's INSTALL.EXE and extractor.
// `edit`, when given, changes the description before the build.
struct DemoProduct {
    std::filesystem::path Product, Dist;
    int Status = -1;     // 0 when all of it was made
    std::string Output;  // the build's, or the failing step's
};
DemoProduct BuildDemoProduct(const std::filesystem::path& work, const std::string& prep,
                             std::string (*edit)(std::string) = nullptr);

// The tree the product installs below its target, C:\KDOS: BASE at the
// top, DATA1 and DATA2 in DATA.
std::map<std::string, std::string> DemoInstalledTree(const std::filesystem::path& product);

// The whole installation, a diskette swap when the installer asks for the
// next diskette: Yes to every question, No to the restart.
extern const char* const DemoInstallScript;

}  // namespace kestral::e2e
