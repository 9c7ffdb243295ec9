// DOS drive letters mapped onto host directories. A DOS path is resolved one
// part at a time inside the drive's directory, without regard to case; `..`
// stops at the drive's root and symbolic links are never followed, so no
// request can reach a host path outside the drive. How a name part reads as
// a DOS name is dos_names.h's business.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos_errors.h"

// File attributes as DOS reports them.
enum DosAttribute : uint8_t {
    DosAttrReadOnly = 0x01,
    DosAttrVolume = 0x08,
    DosAttrDirectory = 0x10,
    DosAttrArchive = 0x20,
};

struct DosDrive {
    bool Mapped = false;
    bool Diskette = false;
    // Fixed disk: one directory. Diskette drive: one directory a diskette,
    // an empty entry is "no diskette".
    std::vector<std::string> Media;
    // Each diskette as the user named it, where that is not its folder
    // (an image read into a folder of its own); empty otherwise.
    std::vector<std::string> Shown;
    int Inserted = 0;        // index into Media; -1 for an empty drive
    std::string CurrentDir;  // DOS path below the root, "" at the root
};

class DosDrives {
  public:
    // Drive numbers: 1 = A .. 26 = Z.
    void MapFixed(int drive, const std::string& hostDir);
    void MapDiskettes(int drive, const std::vector<std::string>& diskettes,
                      const std::vector<std::string>& shown = {});
    bool Mapped(int drive) const;
    const DosDrive& Drive(int drive) const { return drives_[drive - 1]; }
    // Puts diskette n (1-based) in the drive; 0 takes it out.
    bool InsertDiskette(int drive, int n);

    int CurrentDrive() const { return current_; }
    void SetCurrentDrive(int drive) { current_ = drive; }
    // The drive a DOS path names: its drive letter's, or the current one.
    int DriveOf(const std::string& dosPath) const;

    // "C:\APP": drive letter, colon, backslash and path.
    std::string CurrentDirText(int drive) const;
    // Changes drive and directory as DOS's ChDir does; a DOS result code.
    uint8_t ChangeDir(const std::string& dosPath);
    int32_t FreeBytes(int drive) const;

    // The DOS services on files and directories; each gives a DOS result
    // code (dos_errors.h). A search only tells whether an entry matches:
    // DosOk, or DosNoMoreFiles when none does. attributes: DosAttrDirectory
    // lets directories match as well as files.
    uint8_t FindFirst(const std::string& pattern, uint8_t attributes) const;
    // Every entry a search finds, in the order find-next gives them, with
    // what DOS's transfer area tells of each; 0, or 18 when none matches.
    struct Entry {
        std::string Name;
        uint8_t Attributes;
        uint16_t Date, Time;
        uint32_t Size;
    };
    uint8_t FindAll(const std::string& pattern, uint8_t attributes,
                    std::vector<Entry>* found) const;
    uint8_t GetFileAttr(const std::string& dosName, uint8_t* attributes) const;
    uint8_t MakeDir(const std::string& dosPath);

    // A DOS path made absolute: drive number and the parts below the root,
    // each as DOS keeps the name, "." and ".." resolved. A DOS result code:
    // DosInvalidDrive for a drive that is not there, DosDriveNotReady for
    // one without a medium, DosPathNotFound for a part DOS refuses or a
    // ".." above the root.
    uint8_t Normalize(const std::string& dosPath, int* drive,
                      std::vector<std::string>* parts) const;
    // The host path of an existing file or directory; a DOS result code.
    uint8_t Resolve(const std::string& dosPath, std::string* hostPath) const;
    // The host path a file written under a DOS name goes to: the entry DOS
    // sees under that name, or else the name as DOS keeps it in the parent
    // directory, which must exist. A DOS result code.
    uint8_t ResolveForWrite(const std::string& dosPath, std::string* hostPath) const;
    // The host directory of the medium in a drive, or an error code.
    uint8_t MediumRoot(int drive, std::string* hostDir) const;

  private:
    // The host directory a DOS name would stand in, and the name as DOS
    // keeps it; a DOS result code.
    uint8_t LocateName(const std::string& dosPath, std::string* hostDir, std::string* name) const;
    // Where a search looks: the host directory, the DOS pattern, and
    // whether that directory is below the root (so holds "." and "..");
    // a DOS result code.
    uint8_t SearchPlace(const std::string& pattern, std::string* host, std::string* want,
                        bool* belowRoot) const;
    DosDrive drives_[26];
    int current_ = 3;
};
