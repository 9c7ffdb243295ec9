#include "tools/prep/tool_files.h"

#include <initializer_list>
#include <string_view>

#include "tools/prep/failure.h"

namespace kestral::prep {
namespace fs = std::filesystem;
namespace {

// Relative to the folder of the running kestral-prep: build/tools/prep/
// in the build tree, where the DOS build lies in build/dos/; bin/ when
// installed, beside share/kestral/.
fs::path FindBeside(std::string_view what, std::initializer_list<std::string_view> candidates) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    std::string looked;
    if (!ec) {
        for (std::string_view c : candidates) {
            fs::path p = (self.parent_path() / c).lexically_normal();
            if (fs::is_regular_file(p, ec)) return p;
            looked += (looked.empty() ? "" : ", ") + p.string();
        }
    }
    throw Failure("no " + std::string(what) + " found beside kestral-prep (looked at " +
                  (looked.empty() ? std::string("nothing: its own path is unknown") : looked) +
                  "); name one");
}

}  // namespace

fs::path DefaultStub() {
    return FindBeside("DOS extractor", {"../../dos/KXSTUB.EXE", "../share/kestral/KXSTUB.EXE"});
}

fs::path DefaultInstaller() {
    return FindBeside("DOS installer",
                      {"../../dos/INSTALL.EXE", "../../dos/INSTALL.COM",
                       "../share/kestral/INSTALL.EXE", "../share/kestral/INSTALL.COM"});
}

}  // namespace kestral::prep
