#include "tools/prep/archive_layout.h"

#include <algorithm>
#include <set>

#include "tools/prep/diskette_plan.h"
#include "tools/prep/failure.h"
#include "tools/prep/layout.h"

namespace kestral::prep {
namespace {

constexpr uint64_t EndRecord = 22;
// A part smaller than this is not worth an archive at a diskette's end: the
// file starts on the next diskette instead.
constexpr uint64_t LeastPart = 4096;

// What an entry adds to an archive: its local header, data and central
// record, as the writer makes them.
uint64_t Cost(const ZipEntry& e, const std::string& archive) {
    ZipWriter counter(-1, {}, archive);
    counter.Add(e);
    return counter.Finish().Size - EndRecord;
}

// The archive of `entries` written to a scratch file of its own.
LaidArchive Written(const std::string& name, const std::vector<uint8_t>& stub,
                    const std::vector<ZipEntry>& entries, const std::filesystem::path& scratchIn) {
    LaidArchive laid{name, {}, std::make_unique<ScratchFile>(scratchIn)};
    laid.Zip = WriteZip(laid.Scratch->Fd(), stub, entries, name);
    return laid;
}

ZipEntry PartOf(const ZipEntry& e, uint64_t offset, uint64_t length, uint32_t wholeCrc) {
    ZipEntry part;
    part.Name = e.Name;
    part.Stamp = e.Stamp;
    part.Attributes = e.Attributes;
    part.Source = e.Source;
    part.Offset = e.Offset + offset;
    part.Length = length;
    part.Extra =
        PartField(static_cast<uint32_t>(offset), static_cast<uint32_t>(e.Length), wholeCrc);
    return part;
}

}  // namespace

std::string FollowingName(const std::string& file, size_t n) {
    size_t dot = file.find('.');
    std::string base = file.substr(0, dot), number = std::to_string(n);
    base = base.substr(0, std::min(base.size(), 8 - number.size())) + number;
    return dot == std::string::npos ? base : base + file.substr(dot);
}

std::string JoinName(const std::string& zipName) {
    size_t slash = zipName.rfind('/');
    size_t dot = zipName.find('.', slash == std::string::npos ? 0 : slash);
    return zipName.substr(0, dot) + ".$$$";
}

ArchiveLayout::ArchiveLayout(const DisketteFormat& format, const std::vector<uint8_t>& stub,
                             uint64_t firstDiskUsed, const std::filesystem::path& scratchIn)
    : cluster_(format.ClusterBytes()),
      capacity_(uint64_t{format.Clusters()} * format.ClusterBytes()),
      // An installer larger than a diskette is the diskette plan's to refuse.
      used_(std::min(capacity_, RoundUp(firstDiskUsed, format.ClusterBytes()))),
      fileEntries_(format.FileEntries()),
      stub_(stub),
      scratchIn_(scratchIn) {}

void ArchiveLayout::NextDiskette() {
    used_ = 0;
    files_ = 0;
}

// As the diskette plan places a file: on this diskette when it fits, else
// on the next.
void ArchiveLayout::Place(uint64_t bytes) {
    if (RoundUp(bytes, cluster_) > Room() || files_ == fileEntries_) NextDiskette();
    used_ += RoundUp(bytes, cluster_);
    ++files_;
}

std::vector<LaidArchive> ArchiveLayout::Add(const std::string& file,
                                            std::vector<ZipEntry>& entries) {
    std::vector<LaidArchive> laid;
    // What each entry takes, as the whole archive found it: the same in
    // any archive, so it needs no deflating again.
    std::vector<uint64_t> costs;
    {
        LaidArchive whole = Written(file, stub_, entries, scratchIn_);
        if (RoundUp(whole.Zip.Size, cluster_) <= capacity_) {
            Place(whole.Zip.Size);
            ++archives_;
            laid.push_back(std::move(whole));
            return laid;
        }
        costs = std::move(whole.Zip.EntrySizes);
    }

    std::vector<ZipEntry> chunk;
    uint64_t chunkSize = stub_.size() + EndRecord;
    auto close = [&] {
        if (chunk.empty()) return;
        std::string name = laid.empty() ? file : FollowingName(file, laid.size() + 1);
        // Far more archives than the installer has entries for would only
        // be refused once all are packed.
        if (++archives_ > ArchiveCount)
            throw Failure(file + ": laid out as more archives than the installer's " +
                          std::to_string(ArchiveCount) +
                          " entries hold; give it larger diskettes (build.diskette)");
        LaidArchive archive = Written(name, stub_, chunk, scratchIn_);
        used_ += RoundUp(archive.Zip.Size, cluster_);
        ++files_;
        laid.push_back(std::move(archive));
        chunk.clear();
        chunkSize = stub_.size() + EndRecord;
    };
    // Whether `bytes` more fit beside the archive begun on this diskette.
    auto fits = [&](uint64_t bytes) {
        return files_ < fileEntries_ && RoundUp(chunkSize + bytes, cluster_) <= Room();
    };
    std::set<std::string> names;
    for (const ZipEntry& e : entries) names.insert(e.Name);
    for (size_t i = 0; i < entries.size(); ++i) {
        ZipEntry& e = entries[i];
        const uint64_t cost = costs[i];
        if (!fits(cost)) {
            close();
            // A file that fits a diskette of its own goes whole to the next.
            if (RoundUp(stub_.size() + EndRecord + cost, cluster_) <= capacity_) NextDiskette();
        }
        if (fits(cost)) {
            chunkSize += cost;
            chunk.push_back(std::move(e));
            continue;
        }
        // Cut: each part fills what the diskette has left, the last part
        // what the file has left.
        if (names.count(JoinName(e.Name)))
            throw Failure(file + ": " + e.Name + " is cut over several diskettes and joined as " +
                          JoinName(e.Name) + ", a file of the product; rename one");
        const uint64_t size = e.Length;
        const uint32_t wholeCrc = Crc32Of(e);
        const uint64_t overhead = Cost(PartOf(e, 0, 0, 0), file);
        // On an empty diskette a part must fit, or none ever will.
        auto fresh = [&] {
            if (used_ == 0 && chunk.empty())
                throw Failure(file + ": " + e.Name +
                              " is cut over several diskettes, but an empty diskette holds no "
                              "part of it beside the extractor; give it larger diskettes "
                              "(build.diskette)");
            close();
            NextDiskette();
        };
        uint64_t offset = 0;
        while (offset < size) {
            uint64_t room = Room() > chunkSize ? Room() - chunkSize : 0;
            if (files_ == fileEntries_ || room < overhead + LeastPart) {
                fresh();
                continue;
            }
            // The largest length whose part fits: stored data costs its
            // length; deflated data less, so the guess grows while it fits.
            uint64_t length = std::min(size - offset, room - overhead), best = 0, bestCost = 0;
            for (int tries = 0; tries < 8 && length > 0; ++tries) {
                uint64_t c = Cost(PartOf(e, offset, length, wholeCrc), file);
                if (RoundUp(chunkSize + c, cluster_) <= Room()) {
                    if (length > best) best = length, bestCost = c;
                    if (length == size - offset || c + cluster_ > room) break;
                    length = std::min(size - offset, length + (room - c) * length / c);
                } else {
                    length = length * (room - overhead) / (c - overhead + 1) * 99 / 100;
                }
            }
            if (best == 0) {
                fresh();
                continue;
            }
            // Its cost was found while it was tried: no need to deflate it again.
            chunkSize += bestCost;
            chunk.push_back(PartOf(e, offset, best, wholeCrc));
            offset += best;
            if (offset < size) {
                close();
                NextDiskette();
            }
        }
    }
    close();
    return laid;
}

}  // namespace kestral::prep
