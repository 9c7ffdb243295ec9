/*
 * Turns a host folder into a tree of FAT entries, and carries a changed tree back into the folder.
 * The reading side walks the folder through open descriptors and refuses the first entry that DOS
 * could not hold. The writing side works in two phases: Compare walks the folder against the old
 * and new trees, makes all new content under temporary names and only records the renames,
 * removals and stamps; Commit then carries these out in that order. A failure in the first phase
 * is undone completely, while one in the second can leave the folder partly written. The records
 * hold bare descriptors and pointers into the old tree, so both must last until Commit has ended.
 */
#include "platform/host/common/fat_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <set>

#include "platform/host/common/dos_stamp.h"

namespace {

// Deeper than DOS's 64-character paths allow.
constexpr int DeepestFolder = 40;

// A path in double quotes, for a message; built by appending, as GCC 12's
// Release build warns falsely of a literal added before a temporary.
std::string Quoted(const std::string& path) {
    std::string q = "\"";
    q += path;
    q += '"';
    return q;
}

// An empty folder stands for the root and adds no slash: "" and "A.TXT" give "A.TXT", while "SUB"
// and "A.TXT" give "SUB/A.TXT".
std::string Joined(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// Changes ASCII letters only, whatever the locale; other bytes pass through as they are and are
// left for IsDosName to refuse.
std::string Upper(const std::string& name) {
    std::string upper = name;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// DOS opens a device for these bases, whatever the extension, so a file
// so named could never be reached. The names the extractor refuses
// (zip/dos_name.cpp, which the host's helpers may not include).
bool IsDeviceName(const std::string& name) {
    static const char* const Devices[] = {"CON",  "PRN",  "AUX",    "NUL",    "COM1",
                                          "COM2", "COM3", "COM4",   "LPT1",   "LPT2",
                                          "LPT3", "LPT4", "CLOCK$", "CONFIG$"};
    // Cut at the first dot, so "NUL.TXT" is tested as "NUL". The comparison is exact, so the
    // caller must pass the name in upper case.
    std::string base = name.substr(0, name.find('.'));
    for (const char* device : Devices)
        if (base == device) return true;
    return false;
}

// Reads errno at the moment of the call, so it must run before a close or another system call can
// overwrite the cause of the failure.
std::string Error(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

struct timespec HostTimeOf(uint16_t date, uint16_t time) {
    struct timespec when = {};
    when.tv_sec = HostTimeOfDosStamp(date, time);
    return when;
}

// The names in an open folder, sorted, without "." and "..".
bool ListFolder(int fd, std::vector<std::string>* names) {
    // closedir closes the descriptor it was given, so the stream gets a duplicate and the caller's
    // stays open for the openat calls that follow.
    int copy = dup(fd);
    if (copy < 0) return false;
    DIR* d = fdopendir(copy);
    if (!d) {
        close(copy);
        return false;
    }
    // A duplicate shares its read position with the original; without this, a second listing of
    // the same folder would start at the end and find nothing.
    rewinddir(d);
    // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
    // the two apart.
    errno = 0;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names->push_back(name);
    }
    bool ok = errno == 0;
    closedir(d);
    std::sort(names->begin(), names->end());
    return ok;
}

// O_NOFOLLOW makes the open fail if the name has become a symbolic link since it was examined. The
// caller owns the descriptor, or gets -1 with errno set.
int OpenFolderAt(int parent, const std::string& name) {
    return openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// One write may take only part of the data, so the loop goes on from where the last one stopped.
// Empty data succeeds without a call.
bool WriteAll(int fd, const std::vector<uint8_t>& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, std::min<size_t>(data.size() - done, 1 << 30));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, and the caller's message is built from errno.
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// ---- From the folder ----

class FolderReader {
  public:
    FolderReader(const std::string& dir, std::string* why) : dir_(dir), why_(why) {}

    // Reads one folder and, by recursion, those below it. `fd` stays the caller's to close, and
    // `folder` is the path below `dir_`, empty for the root. On failure `out` may hold part of the
    // entries, so the caller must drop it.
    bool Read(int fd, const std::string& folder, int depth, std::vector<FatEntry>* out) {
        std::string here = Joined(dir_, folder);
        if (depth > DeepestFolder) return Fail(here + ": folders nest deeper than DOS can follow");
        std::vector<std::string> names;
        if (!ListFolder(fd, &names)) return Fail(Error(here));
        // Maps each upper-case name to its host spelling, so that "Readme.txt" and "README.TXT"
        // side by side are caught and both can be named in the message.
        std::map<std::string, std::string> taken;
        for (const std::string& name : names) {
            std::string path = Joined(here, name);
            std::string upper = Upper(name);
            if (!IsDosName(upper))
                return Fail(path +
                            ": not a DOS name (8.3, without spaces or any of *?\"/\\[]:|<>+=;,)");
            if (IsDeviceName(upper)) return Fail(path + ": DOS takes the name for a device");
            auto [other, fresh] = taken.emplace(upper, name);
            if (!fresh)
                return Fail(Joined(here, other->second) + " and " + path + " are one name on DOS");
            struct stat st;
            // Without following links, so a link is seen as a link and refused below rather than
            // read as what it points to.
            if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Fail(Error(path));
            if (S_ISLNK(st.st_mode))
                return Fail(path + ": a symbolic link, which a DOS disk cannot hold");
            if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
                return Fail(path + ": neither a file nor a folder");
            FatEntry entry;
            entry.Name = upper;
            entry.Directory = S_ISDIR(st.st_mode);
            LocalDosStamp(st.st_mtim.tv_sec, &entry.Date, &entry.Time);
            if (entry.Directory) {
                int sub = OpenFolderAt(fd, name);
                if (sub < 0) return Fail(Error(path));
                bool ok = Read(sub, Joined(folder, name), depth + 1, &entry.Children);
                close(sub);
                if (!ok) return false;
            } else {
                // Only the owner's write bit counts: mode 0444 gives archive and read-only, mode
                // 0644 gives archive alone.
                entry.Attributes = FatArchive | ((st.st_mode & S_IWUSR) ? 0 : FatReadOnly);
                if (!ReadFile(fd, name, path, &entry.Data)) return false;
            }
            out->push_back(std::move(entry));
        }
        // In DOS's order of names, whatever case the host spelled them in.
        std::sort(out->begin(), out->end(),
                  [](const FatEntry& x, const FatEntry& y) { return x.Name < y.Name; });
        return true;
    }

  private:
    bool Fail(const std::string& text) {
        *why_ = text;
        return false;
    }

    bool ReadFile(int parent, const std::string& name, const std::string& path,
                  std::vector<uint8_t>* data) {
        // The size comes from the opened file, not from the earlier look by name. It is taken
        // once: bytes added later are not read, and a file that ends early is an error.
        int fd = openat(parent, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0) {
            // The message is built before the close, which could change errno.
            std::string text = Error(path);
            if (fd >= 0) close(fd);
            return Fail(text);
        }
        if (static_cast<uint64_t>(st.st_size) > 0xFFFFFFFFu) {
            close(fd);
            return Fail(path + ": larger than a FAT file can be");
        }
        data->resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (done < data->size()) {
            ssize_t n = read(fd, data->data() + done, data->size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                std::string text = n == 0 ? path + ": shrank while read" : Error(path);
                close(fd);
                return Fail(text);
            }
            done += static_cast<size_t>(n);
        }
        close(fd);
        return true;
    }

    std::string dir_;
    std::string* why_;
};

// ---- Back to the folder ----

const FatEntry* Find(const std::vector<FatEntry>* entries, const std::string& name) {
    // A null list stands for a folder without an earlier state, in which nothing is found. The
    // pointer returned below leads into the list and lasts as long as the list is unchanged.
    if (!entries) return nullptr;
    for (const FatEntry& e : *entries)
        if (e.Name == name) return &e;
    return nullptr;
}

// Of the attributes only read-only is compared, as MakeFile carries no other to the host. A file
// whose archive bit alone changed is therefore not written again.
bool SameFile(const FatEntry& a, const FatEntry& b) {
    return a.Data == b.Data && a.Date == b.Date && a.Time == b.Time &&
           (a.Attributes & FatReadOnly) == (b.Attributes & FatReadOnly);
}

// Serves for one Run: the records of that run pile up in its fields and are not reset for another.
class WriteBack {
  public:
    WriteBack(const std::vector<std::string>& leaveOut, std::string* why,
              std::vector<std::string>* changed)
        : why_(why), changed_(changed) {
        // Put in upper case because they are compared with names from the DOS tree.
        for (const std::string& name : leaveOut) leaveOut_.push_back(Upper(name));
    }

    // The folders stay open until here, as the records refer to them by number; a number closed
    // earlier could be given to another file and send a rename or stamp to the wrong place.
    ~WriteBack() {
        for (int fd : fds_) close(fd);
    }

    bool Run(const FatVolume& before, const FatVolume& after, const std::string& dir) {
        int root = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (root < 0) return Fail(Error(dir));
        fds_.push_back(root);
        bool touched = false;
        // Up to this point only temporaries have been made, so Undo can restore the folder in
        // full. The `touched` flag of the root goes unused, since a FAT root has no stamp of its
        // own.
        if (!Compare(root, "", &before.Root, after.Root, true, &touched)) {
            Undo();
            return false;
        }
        return Commit();
    }

  private:
    // A file or folder made under a temporary name, to be renamed into
    // place; `RemoveFirst` is a folder where a file goes, or the other way
    // round, that must go first.
    struct Placing {
        int Folder;
        // Temporary and Final are names in the same folder, so the rename moves no data and
        // crosses no file system.
        std::string Temporary, Final, Log;
        const FatEntry* RemoveFirst;
    };
    struct Removing {
        int Folder;
        std::string Name, Log;
        // Points into the `before` tree given to Run and limits the removal to what that tree
        // lists.
        const FatEntry* Old;
    };
    struct Stamping {
        int Fd;
        uint16_t Date, Time;
    };
    // Something to delete if the work is undone, recorded as soon as it exists on the host.
    struct Made {
        int Folder;
        std::string Name;
        bool IsFolder;
    };
    struct Times {
        int Fd;
        struct timespec Access, Modified;
    };

    bool Fail(const std::string& text) {
        *why_ = text;
        return false;
    }

    // What `after` asks of one folder of the host, `before` being what the
    // disk was made from. Everything new goes under temporary names; a name
    // on the host that `before` did not have is the host's own, and is never
    // written over.
    bool Compare(int fd, const std::string& folder, const std::vector<FatEntry>* before,
                 const std::vector<FatEntry>& after, bool root, bool* touched) {
        std::vector<std::string> names;
        if (!ListFolder(fd, &names)) return Fail(Error(Shown(folder)));
        // From the upper-case name to the host's spelling, which is how a DOS name finds
        // "Readme.txt" and how that spelling is kept.
        std::map<std::string, std::string> host;
        // Names with several spellings on the host. One of these is an error only if `after` holds
        // it, since nothing tells which of the files is meant.
        std::set<std::string> ambiguous;
        for (const std::string& name : names) {
            auto [at, fresh] = host.emplace(Upper(name), name);
            if (!fresh) ambiguous.insert(at->first);
        }
        for (const FatEntry& now : after) {
            const FatEntry* then = Find(before, now.Name);
            // Applies only to root names that `before` lacks; a listed name that was on the host
            // from the start is written back like any other.
            if (root && !then &&
                std::find(leaveOut_.begin(), leaveOut_.end(), now.Name) != leaveOut_.end())
                continue;
            if (!IsDosName(now.Name))
                return Fail(Quoted(Joined(folder, now.Name)) + " is not a DOS name");
            if (ambiguous.count(now.Name))
                return Fail(Shown(folder) + " holds more than one spelling of " + now.Name);
            auto spelled = host.find(now.Name);
            bool onHost = spelled != host.end();
            std::string name = onHost ? spelled->second : now.Name;
            std::string path = Joined(folder, name);
            struct stat st = {};
            if (onHost && fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                return Fail(Error(Shown(path)));
            if (onHost && !then)
                return Fail(Shown(path) +
                            " was made on the host during the run; it is left as "
                            "it is and nothing is written back");
            if (onHost && !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
                return Fail(Shown(path) + " is no longer a plain file or folder on the host");
            // `then` cannot be null here, because a name on the host without an earlier entry was
            // refused above. That check must stay ahead of this one.
            if (onHost && S_ISDIR(st.st_mode) != then->Directory)
                return Fail(Shown(path) +
                            " changed from file to folder or back on the host "
                            "during the run; nothing is written back");
            if (onHost && then->Directory == now.Directory) {
                if (now.Directory) {
                    int sub = OpenFolderAt(fd, name);
                    if (sub < 0) return Fail(Error(Shown(path)));
                    fds_.push_back(sub);
                    bool inside = false;
                    if (!Compare(sub, path, &then->Children, now.Children, false, &inside))
                        return false;
                    // `inside` tells of entries placed in or removed from this very folder, not of
                    // changes deeper down, as a folder's own time moves only with its own entries.
                    // The stamp is merely noted here, as later renames would change the time
                    // again.
                    if (inside || then->Date != now.Date || then->Time != now.Time)
                        stamps_.push_back({sub, now.Date, now.Time});
                    continue;
                }
                // Compared with the earlier tree, not with the host's present bytes: a file that
                // DOS left alone keeps what the host wrote to it during the run.
                if (SameFile(*then, now)) continue;
                if (!Place(fd, name, path, now, &st, nullptr, '~')) return false;
                *touched = true;
                continue;
            }
            // New, or a file where a folder was or the other way round.
            if (!Place(fd, name, path, now, nullptr, onHost ? then : nullptr, onHost ? '~' : '+'))
                return false;
            *touched = true;
        }
        if (before) {
            for (const FatEntry& then : *before) {
                // A name still in `after` is not removed here even if its kind changed, as its
                // placing takes care of that.
                if (Find(&after, then.Name)) continue;
                auto spelled = host.find(then.Name);
                // What is already gone needs no removal, and with several spellings none is chosen
                // for deletion.
                if (spelled == host.end() || ambiguous.count(then.Name)) continue;
                removing_.push_back(
                    {fd, spelled->second, "- " + Joined(folder, spelled->second), &then});
                *touched = true;
            }
        }
        return true;
    }

    // The process number keeps two running programs apart and the counter keeps the names of one
    // run apart: process 1234 begins with "~kestral.1234.1".
    std::string Temporary() {
        // Two dots: no DOS name can be one of these.
        return "~kestral." + std::to_string(getpid()) + "." + std::to_string(++counter_);
    }

    std::string Shown(const std::string& path) const { return path.empty() ? "the folder" : path; }

    // Saves the folder's times before the first temporary goes into it, so
    // that an undo leaves them as they were.
    bool Keep(int fd) {
        // Only the first call for a folder saves anything; by a second one the times already show
        // our own temporaries.
        for (const Times& t : times_)
            if (t.Fd == fd) return true;
        struct stat st;
        if (fstat(fd, &st) != 0) return Fail(Error("a folder"));
        times_.push_back({fd, st.st_atim, st.st_mtim});
        return true;
    }

    // Makes the new content beside the old and notes the rename; the final name stays untouched
    // until Commit. `old` lends its permissions to a replaced file and is null for anything new.
    bool Place(int fd, const std::string& name, const std::string& path, const FatEntry& now,
               const struct stat* old, const FatEntry* removeFirst, char mark) {
        if (!Keep(fd)) return false;
        std::string temporary = Temporary();
        if (now.Directory) {
            if (!MakeFolder(fd, temporary, path, now)) return false;
        } else if (!MakeFile(fd, temporary, path, now, old)) {
            return false;
        }
        // The log line is a mark, a space and the path. Commit's sort relies on that prefix being
        // two characters long.
        placing_.push_back({fd, temporary, name, std::string(1, mark) + " " + path, removeFirst});
        return true;
    }

    bool MakeFile(int fd, const std::string& name, const std::string& path, const FatEntry& now,
                  const struct stat* old) {
        // O_EXCL makes the call fail on a name that exists, so no file of the host's can be opened
        // and overwritten here.
        int out =
            openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (out < 0) return Fail(Error(Shown(path)));
        made_.push_back({fd, name, false});
        struct stat st;
        bool ok = fstat(out, &st) == 0 && WriteAll(out, now.Data);
        if (ok) {
            // A replaced file keeps its permissions and a new one has those the umask gave it;
            // then the DOS bit decides on writing. An old 0640 becomes 0440 when read-only and
            // stays 0640 when not.
            mode_t mode = (old ? old->st_mode : st.st_mode) & 07777;
            if (now.Attributes & FatReadOnly)
                mode &= static_cast<mode_t>(~0222);
            else
                mode |= S_IWUSR;
            // Set after the data, because writing would move the modification time to now.
            struct timespec when[2] = {{0, UTIME_NOW}, HostTimeOf(now.Date, now.Time)};
            ok = fchmod(out, mode) == 0 && futimens(out, when) == 0;
        }
        std::string text = ok ? "" : Error(Shown(path));
        // Some file systems report a failed write only on closing, so this result counts too. An
        // earlier error keeps its own message.
        if (close(out) != 0 && ok) {
            text = Error(Shown(path));
            ok = false;
        }
        return ok || Fail(text);
    }

    // A new folder and everything in it; only its own name is temporary.
    bool MakeFolder(int fd, const std::string& name, const std::string& path, const FatEntry& now) {
        if (mkdirat(fd, name.c_str(), 0777) != 0) return Fail(Error(Shown(path)));
        made_.push_back({fd, name, true});
        int sub = OpenFolderAt(fd, name);
        if (sub < 0) return Fail(Error(Shown(path)));
        fds_.push_back(sub);
        for (const FatEntry& child : now.Children) {
            if (!IsDosName(child.Name))
                return Fail(Quoted(Joined(path, child.Name)) + " is not a DOS name");
            std::string inner = Joined(path, child.Name);
            // The children get their final names at once, as nothing can reach them by their
            // proper path until the outer folder is renamed.
            bool ok = child.Directory ? MakeFolder(sub, child.Name, inner, child)
                                      : MakeFile(sub, child.Name, inner, child, nullptr);
            if (!ok) return false;
            // A child that succeeds leaves exactly its own record at the back, since a subfolder
            // has already dropped those of its contents. A child that fails keeps its record, and
            // Undo removes it before the parent.
            made_.pop_back();  // removed with the folder on an undo
            notes_.push_back("+ " + inner);
        }
        // The descriptor stays with the folder through the rename, so Commit can stamp it under
        // its final name.
        stamps_.push_back({sub, now.Date, now.Time});
        return true;
    }

    // Removes what `old` lists under `name` and nothing else: what the
    // host added to a folder since keeps it.
    bool RemoveKnown(int fd, const std::string& name, const FatEntry& old) {
        struct stat st;
        // A name that is already missing counts as removed.
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
        // A file is deleted only if the host still has a plain file there; anything else under the
        // name is left, and that is no failure.
        if (!old.Directory) return !S_ISREG(st.st_mode) || unlinkat(fd, name.c_str(), 0) == 0;
        if (!S_ISDIR(st.st_mode)) return true;
        int sub = OpenFolderAt(fd, name);
        if (sub < 0) return false;
        std::vector<std::string> names;
        bool ok = ListFolder(sub, &names);
        for (const std::string& inner : names) {
            const FatEntry* known = Find(&old.Children, Upper(inner));
            if (known && !RemoveKnown(sub, inner, *known)) ok = false;
        }
        close(sub);
        // A folder that still holds the host's own additions cannot be removed and stays, which
        // counts as success.
        if (ok && unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOTEMPTY &&
            errno != EEXIST)
            ok = false;
        return ok;
    }

    // Removes a temporary folder of ours with all in it.
    void RemoveMade(int fd, const std::string& name) {
        int sub = OpenFolderAt(fd, name);
        if (sub >= 0) {
            std::vector<std::string> names;
            ListFolder(sub, &names);
            for (const std::string& inner : names) {
                struct stat st;
                if (fstatat(sub, inner.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISDIR(st.st_mode))
                    RemoveMade(sub, inner);
                else
                    unlinkat(sub, inner.c_str(), 0);
            }
            close(sub);
        }
        unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    }

    void Undo() {
        // Newest first, so that contents go before the folder that holds them. After a Commit that
        // stopped midway, temporaries already renamed are no longer found and their files stay in
        // place.
        for (auto m = made_.rbegin(); m != made_.rend(); ++m) {
            if (m->IsFolder)
                RemoveMade(m->Folder, m->Name);
            else
                unlinkat(m->Folder, m->Name.c_str(), 0);
        }
        made_.clear();
        // After the removals, since each of them changes the time of its folder.
        for (const Times& t : times_) {
            struct timespec when[2] = {t.Access, t.Modified};
            futimens(t.Fd, when);
        }
    }

    bool Commit() {
        for (const Placing& p : placing_) {
            if (p.RemoveFirst && !RemoveKnown(p.Folder, p.Final, *p.RemoveFirst)) {
                std::string text = Error(p.Final);
                Undo();
                return Fail(text + "; the folder is partly written back");
            }
            // Over a plain file the rename replaces it in one step, so the name holds either the
            // old content or the new. If RemoveKnown left a folder standing for the host's
            // additions, the rename of a file onto it fails and ends the commit.
            if (renameat(p.Folder, p.Temporary.c_str(), p.Folder, p.Final.c_str()) != 0) {
                std::string text = Error(p.Final);
                Undo();
                return Fail(text + "; the folder is partly written back");
            }
            changed_->push_back(p.Log);
        }
        // Every temporary has its final name now, so nothing is left to undo; from here on a
        // failure is only reported.
        made_.clear();
        for (const std::string& note : notes_) changed_->push_back(note);
        // Removals come after all placings, so a failed rename finds these old files still there.
        for (const Removing& r : removing_) {
            if (!RemoveKnown(r.Folder, r.Name, *r.Old))
                return Fail(Error(r.Name) + "; the folder is partly written back");
            changed_->push_back(r.Log);
        }
        // Last, as every rename above changes a folder's time.
        for (auto s = stamps_.rbegin(); s != stamps_.rend(); ++s) {
            struct timespec when[2] = {{0, UTIME_NOW}, HostTimeOf(s->Date, s->Time)};
            // The result is not checked: a folder whose stamp cannot be set does not make the
            // write-back fail.
            futimens(s->Fd, when);
        }
        // Sorts by path and ignores the mark, so "- A.TXT" comes before "+ B.TXT".
        std::sort(
            changed_->begin(), changed_->end(),
            [](const std::string& a, const std::string& b) { return a.substr(2) < b.substr(2); });
        return true;
    }

    std::vector<std::string> leaveOut_;
    std::string* why_;
    std::vector<std::string>* changed_;
    std::vector<int> fds_;
    std::vector<Placing> placing_;
    std::vector<Removing> removing_;
    std::vector<Stamping> stamps_;
    std::vector<Made> made_;
    std::vector<Times> times_;
    std::vector<std::string> notes_;
    unsigned counter_ = 0;
};

}  // namespace

bool VolumeFromFolder(const std::string& dir, FatVolume* out, std::string* why) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *why = Error(dir);
        return false;
    }
    // Filled locally, so `*out` is unchanged when the reading fails.
    FatVolume volume;
    bool ok = FolderReader(dir, why).Read(fd, "", 0, &volume.Root);
    close(fd);
    if (ok) *out = std::move(volume);
    return ok;
}

bool WriteBackToFolder(const FatVolume& before, const FatVolume& after, const std::string& dir,
                       const std::vector<std::string>& leaveOut, std::string* why,
                       std::vector<std::string>* changed) {
    std::vector<std::string> lines;
    bool ok = WriteBack(leaveOut, why, &lines).Run(before, after, dir);
    // Handed over on failure as well: after a commit that stopped midway, the lines tell what had
    // been done by then.
    if (changed) *changed = std::move(lines);
    return ok;
}
