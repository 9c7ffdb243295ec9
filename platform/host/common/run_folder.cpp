/*
 * Makes and removes a run's temporary folder and finds programs and data files by asking the file
 * system. What cannot be made or found comes back as an empty path or false.
 */
#include "platform/host/common/run_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

RunFolder::RunFolder(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp");
    pattern += '/';
    pattern += prefix;
    pattern += "-XXXXXX";
    // mkdtemp writes the name it chose over the X's, so `pattern` is the folder's path only
    // afterwards.
    if (!mkdtemp(pattern.data())) return;
    path_ = pattern;
    owner_ = getpid();
}

RunFolder::~RunFolder() {
    std::error_code ec;
    // The error code keeps remove_all from throwing out of a destructor.
    if (!path_.empty() && getpid() == owner_) fs::remove_all(path_, ec);
}

bool RunnableProgram(const std::string& program) {
    if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH entry means the current directory, as between the colons of
        // "/bin::/usr/bin".
        std::string candidate = dir.empty() ? "." : dir;
        candidate += '/';
        candidate += program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
    }
    return false;
}

std::string SharedDataFile(const std::string& name) {
    std::error_code ec;
    // For /opt/k/bin/tool the candidates are /opt/k/bin/name, then /opt/k/share/kestral/name.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "";
    for (const fs::path& p :
         {self.parent_path() / name, self.parent_path().parent_path() / "share" / "kestral" / name})
        if (fs::is_regular_file(p, ec)) return p.string();
    return "";
}
