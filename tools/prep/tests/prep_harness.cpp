/*
 * Runs the built kestral-prep as a child process and gives tests the files to run it on and the
 * means to inspect the results. A test usually makes a Scratch, writes a description or copies the
 * installer into it, calls RunPrep and then reads the resulting bytes, using BlockOffset to turn
 * an offset in the block into one in the file. RunPrep captures output through files in a Scratch
 * of its own, so the caller's directory gains nothing but what the tool writes there.
 */
#include "prep_harness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace kestral::prep::test {
namespace fs = std::filesystem;

Scratch::Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestral-prep-XXXXXX";
    // mkdtemp replaces the six X characters in the string's own buffer, so `pattern` holds the
    // real name afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

Scratch::~Scratch() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of a destructor.
    fs::remove_all(path_, ec);
}

fs::path Scratch::Write(std::string_view name, std::string_view text) const {
    fs::path file = path_ / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

fs::path Scratch::CopyOfInstaller(std::string_view name) const {
    fs::path copy = path_ / name;
    fs::copy_file(KESTRAL_INSTALL_PATH, copy, fs::copy_options::overwrite_existing);
    return copy;
}

namespace {

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::string CleanDescription() {
    return "product_name = \"Acme\"\ndefault_target = 'C:\\ACME'\nwelcome = []\n"
           "footer = \"Acme\"\n[[archives]]\nfile = \"ACME.EXE\"\n[config_sys]\nnotes = []\n"
           "[autoexec_bat]\nlines = []\nnotes = []\n[restart]\nnotes = []\n";
}

void ExecPrep(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {KESTRAL_PREP_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    // The pointers lead into the strings of `argv`, so they are taken only once that vector is
    // complete; growing it later could move the strings.
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    execv(cargv[0], cargv.data());
    _exit(127);
}

PrepRun RunPrep(const std::vector<std::string>& args, const fs::path& stdoutTo) {
    Scratch outputs;
    fs::path out = outputs.Path() / "out", err = outputs.Path() / "err";
    pid_t pid = fork();
    if (pid == 0) {
        int o = open(stdoutTo.empty() ? out.c_str() : stdoutTo.c_str(),
                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        // The child never comes back from here, so it does not run the destructor of `outputs`,
        // which would delete the directory under the parent.
        ExecPrep(args);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    PrepRun run;
    // A death by signal is reported as a shell does: signal 9 gives 137.
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.Out = ReadText(out);
    run.Err = ReadText(err);
    return run;
}

Bytes ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

size_t BlockOffset(const Bytes& file) {
    const std::string marker = "KESTRAL1";
    auto hit = std::search(file.begin(), file.end(), marker.begin(), marker.end());
    if (hit == file.end()) throw std::runtime_error("no block");
    return static_cast<size_t>(hit - file.begin()) - 0x13;
}

}  // namespace kestral::prep::test
