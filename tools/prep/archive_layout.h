// The archives of a product laid over diskettes as the installer meets
// them, one after another: an [[archives]] entry too large for the room left
// becomes several archives on consecutive diskettes, and a file too large
// for any diskette is cut into parts, one at the end of each archive and
// the next at the start of the following one (PartField). The extractor
// joins the parts on the target.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/prep/fat12_image.h"
#include "tools/prep/scratch_file.h"
#include "tools/prep/zip_writer.h"

namespace kestral::prep {

struct LaidArchive {
    std::string File;  // the first keeps the entry's name; DATA2.EXE, DATA3.EXE ... follow
    ZipResult Zip;
    std::unique_ptr<ScratchFile> Scratch;  // which holds its bytes
};

class ArchiveLayout {
  public:
    // `firstDiskUsed`: the bytes DISK1 holds before the first archive (the
    // installer); each archive is written to a ScratchFile in `scratchIn`.
    ArchiveLayout(const DisketteFormat& format, const std::vector<uint8_t>& stub,
                  uint64_t firstDiskUsed, const std::filesystem::path& scratchIn);

    // The archives of one entry, named `file`, from `entries` in their
    // order. Throws Failure for a name no following archive can take.
    std::vector<LaidArchive> Add(const std::string& file, std::vector<ZipEntry>& entries);

  private:
    uint64_t Room() const { return capacity_ - used_; }
    void Place(uint64_t bytes);
    void NextDiskette();

    uint64_t cluster_, capacity_, used_;
    size_t files_ = 1, fileEntries_;
    size_t archives_ = 0;  // laid so far, of every entry
    const std::vector<uint8_t>& stub_;
    std::filesystem::path scratchIn_;
};

// The name of the `n`th archive (from 2) of an entry named `file`: the
// number replaces the name's end, as 8.3 allows.
std::string FollowingName(const std::string& file, size_t n);

// The name a cut file is joined under on the target: its extension $$$.
std::string JoinName(const std::string& zipName);

}  // namespace kestral::prep
