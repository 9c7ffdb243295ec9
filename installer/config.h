// The configuration block: everything that makes one installation differ
// from another, in one fixed layout inside the program image. A preparation
// tool finds it in the executable file by its opening marker and overwrites
// the fields in place, so every offset below is a file format.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/window.h"
#include "text/counted_string.h"

struct ArchiveEntry {
    CountedString<12> FileName;  // 8.3 name on the diskette; blanks removed before use
    CountedString<40> SubDir;    // below the target directory; blank = the target itself
    CountedString<40> Question;  // asked before this archive; blank = no question
};
static_assert(sizeof(ArchiveEntry) == 95);
static_assert(offsetof(ArchiveEntry, SubDir) == 13);
static_assert(offsetof(ArchiveEntry, Question) == 54);

struct ColorScheme {
    uint8_t ScreenAttr;
    uint8_t BoxAttr;
    uint8_t StatusAttr;
    uint8_t MessageAttr;
    uint8_t FieldAttr;
};
static_assert(sizeof(ColorScheme) == 5);

constexpr uint8_t ArchiveSlots = 50;
constexpr uint8_t LineSlots = 8;

struct InstallConfig {
    uint8_t Spare0[2];  // [1]: 'Y' takes a failed run back (UndoesOnFailure)
    WindowSpec StatusWindow;
    WindowSpec SpareWindow;
    WindowSpec DoorWindow;
    uint8_t Spare1;  // 'Y' keeps the installation record (KeepsRecord)
    CountedString<8> OpeningMarker;
    CountedString<8> InstallerId;
    CountedString<30> ProductName;
    CountedString<40> DefaultTarget;
    ArchiveEntry Archives[ArchiveSlots];
    CountedString<8> SpaceNeeded;
    uint8_t RemOutAutoexec;
    CountedString<40> AutoexecLines[LineSlots];
    uint8_t AddTargetToPath;
    CountedString<60> AutoexecNotes[LineSlots];
    CountedString<40> ConfigLines[LineSlots];
    CountedString<5> FilesValue;
    CountedString<5> BuffersValue;
    CountedString<60> ConfigNotes[LineSlots];
    CountedString<60> WelcomeLines[LineSlots];
    uint8_t AskRestart;
    CountedString<60> RestartNotes[LineSlots];
    CountedString<60> FooterLine;
    ColorScheme Colors;
    CountedString<8> ClosingMarker;
};

static_assert(sizeof(InstallConfig) == 7565, "the block is 7,565 bytes");
static_assert(alignof(InstallConfig) == 1, "the block has no padding");
static_assert(offsetof(InstallConfig, StatusWindow) == 0x0002);
static_assert(offsetof(InstallConfig, SpareWindow) == 0x0007);
static_assert(offsetof(InstallConfig, DoorWindow) == 0x000C);
static_assert(offsetof(InstallConfig, Spare1) == 0x0011);
static_assert(offsetof(InstallConfig, OpeningMarker) == 0x0012);
static_assert(offsetof(InstallConfig, InstallerId) == 0x001B);
static_assert(offsetof(InstallConfig, ProductName) == 0x0024);
static_assert(offsetof(InstallConfig, DefaultTarget) == 0x0043);
static_assert(offsetof(InstallConfig, Archives) == 0x006C);
static_assert(offsetof(InstallConfig, SpaceNeeded) == 0x12FA);
static_assert(offsetof(InstallConfig, RemOutAutoexec) == 0x1303);
static_assert(offsetof(InstallConfig, AutoexecLines) == 0x1304);
static_assert(offsetof(InstallConfig, AddTargetToPath) == 0x144C);
static_assert(offsetof(InstallConfig, AutoexecNotes) == 0x144D);
static_assert(offsetof(InstallConfig, ConfigLines) == 0x1635);
static_assert(offsetof(InstallConfig, FilesValue) == 0x177D);
static_assert(offsetof(InstallConfig, BuffersValue) == 0x1783);
static_assert(offsetof(InstallConfig, ConfigNotes) == 0x1789);
static_assert(offsetof(InstallConfig, WelcomeLines) == 0x1971);
static_assert(offsetof(InstallConfig, AskRestart) == 0x1B59);
static_assert(offsetof(InstallConfig, RestartNotes) == 0x1B5A);
static_assert(offsetof(InstallConfig, FooterLine) == 0x1D42);
static_assert(offsetof(InstallConfig, Colors) == 0x1D7F);
static_assert(offsetof(InstallConfig, ClosingMarker) == 0x1D84);

// The one block of this program, read-only but for the attribute bytes of
// the two windows. The object bears the record's name, so a field reads as
// the layout above names it (InstallConfig.FooterLine); the type is written
// `struct InstallConfig` from here on.
extern struct InstallConfig& InstallConfig;

// A flag is on only when it holds 'Y'.
inline bool FlagOn(uint8_t flag) {
    return flag == 'Y';
}

// The number of entries in use of a configured list: the index of the last
// entry that is not blank, 0 when all are. Lists: 1 archives, 2
// AUTOEXEC.BAT lines, 3 CONFIG.SYS lines, 4 welcome lines, 5 AUTOEXEC.BAT
// notes, 6 CONFIG.SYS notes, 7 restart notes; any other number gives 0.
uint8_t ConfigListCount(uint8_t list);

// The product's name without the blanks around it, as every text shows it.
Text255 ProductNameText();

// The uninstall settings live in room blocks of old leave unused or rarely
// reach: two spare bytes for the flags, and the last archive entry's file
// name for the uninstaller's name, so a block that keeps a record holds one
// archive fewer. A block of old has neither flag on and installs as ever.
constexpr size_t KeepRecordAt = offsetof(struct InstallConfig, Spare1);
constexpr size_t UndoOnFailureAt = offsetof(struct InstallConfig, Spare0) + 1;
constexpr size_t UninstallerNameAt =
    offsetof(struct InstallConfig, Archives) + sizeof(ArchiveEntry) * (ArchiveSlots - 1);

inline bool KeepsRecord() {
    return FlagOn(InstallConfig.Spare1);
}
inline bool UndoesOnFailure() {
    return KeepsRecord() && FlagOn(InstallConfig.Spare0[1]);
}
inline const CountedString<12>& UninstallerName() {
    return InstallConfig.Archives[ArchiveSlots - 1].FileName;
}
