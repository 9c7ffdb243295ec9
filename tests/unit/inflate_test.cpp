// The inflater, the CRC and the ZIP records against zlib: every level and
// strategy of zlib's own compressor over a corpus of kinds of data, odd and
// broken streams, and the fuzz target's seed corpus.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "zip/crc32.h"
#include "zip/inflate.h"
#include "zip/zip_reader.h"

// Declared by hand, not through a header, and outside the anonymous namespace: inside it the name
// would have internal linkage and never meet its definition. The tests of hand-broken, bit-flipped
// and seed streams hand it arbitrary bytes, valid or not, and count false as a disagreement.
bool InflateAgreesWithZlib(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

// Keeps the low byte of each generator output. The same n and seed give the same bytes on every
// run, so a failure can be repeated.
Bytes Random(size_t n, uint32_t seed) {
    std::mt19937 r(seed);
    Bytes b(n);
    for (auto& c : b) c = static_cast<uint8_t>(r());
    return b;
}

// Words from a small vocabulary: what text files compress like.
Bytes Text(size_t n, uint32_t seed) {
    // The index below is r() % 10, so this table must keep ten entries or the modulus must change
    // with it.
    static const char* words[] = {"SETUP ", "DEVICE=", "C:\\DOS\\", "HIMEM.SYS\r\n", "the ",
                                  "files ", "README ", "0123 ",     "installer ",    "\r\n"};
    std::mt19937 r(seed);
    Bytes b;
    while (b.size() < n) {
        const char* w = words[r() % 10];
        b.insert(b.end(), w, w + std::strlen(w));
    }
    // The last word may run past n. Cutting it gives exactly n bytes, so a text can end in the
    // middle of a word.
    b.resize(n);
    return b;
}

// A random block repeated just inside the window's reach, so the matches
// go as far back as deflate allows.
Bytes FarMatches(size_t n) {
    // Deflate reaches back at most 32768 bytes, so a copy 32000 bytes later is still in range. For
    // n = 100000 the loop appends four blocks, 128000 bytes, and the resize cuts the last one.
    // Random bytes hold hardly any matches of their own, which leaves the far ones.
    Bytes block = Random(32000, 7);
    Bytes b;
    while (b.size() < n) b.insert(b.end(), block.begin(), block.end());
    b.resize(n);
    return b;
}

// One named input of the corpus; the name goes into failure messages, since the data itself would
// be unreadable there.
struct Sample {
    const char* Name;
    Bytes Data;
};

// Built on the first call and shared by the inflate and CRC tests, which only read it. The empty
// and one-byte samples cover the ends where loops over the data run zero times or once.
const std::vector<Sample>& Corpus() {
    static const std::vector<Sample> corpus = {
        {"empty", {}},
        {"one byte", {0x41}},
        {"random 100 KiB", Random(100000, 1)},
        {"zeros 150 KiB", Bytes(150000, 0)},
        {"text 200 KiB", Text(200000, 2)},
        {"far matches 100 KiB", FarMatches(100000)},
        {"short random", Random(300, 3)},
    };
    return corpus;
}

// Compresses with zlib in one deflate call per piece. With flushEvery zero the whole input is one
// piece; otherwise a sync flush follows each piece but the last. The EXPECT macros are used
// because ASSERT returns without a value, which a function returning Bytes can't do.
Bytes Deflate(const Bytes& data, int level, int strategy, size_t flushEvery = 0) {
    // Zeroed fields make zlib use its default allocators.
    z_stream s{};
    // Negative window bits, -15, ask for a raw deflate stream with a 32 KiB window and no zlib
    // header or trailer, the form the inflater is fed.
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    // There is no loop to supply more output space, so the buffer must hold everything from the
    // start. Each sync flush adds an empty stored block, whose two length fields alone take 4
    // bytes, hence 8 bytes per piece: 50000 bytes flushed after every byte reserve 400000 more.
    Bytes out(deflateBound(&s, static_cast<uLong>(data.size())) + 64 +
              (flushEvery ? 8 * data.size() / flushEvery : 0));
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    size_t at = 0;
    // The body runs at least once, so empty data still gets a Z_FINISH call and yields a valid
    // stream with a final block.
    do {
        size_t n = flushEvery ? std::min(flushEvery, data.size() - at) : data.size() - at;
        // The cast is for zlib's pointer type, which lacks const by default; deflate only reads
        // through it.
        s.next_in = const_cast<Bytef*>(data.data() + at);
        s.avail_in = static_cast<uInt>(n);
        at += n;
        // Only the piece that reaches the end of the data finishes the stream. With 50000 bytes in
        // pieces of 100, that is 499 sync flushes and then Z_FINISH.
        int flush = at == data.size() ? Z_FINISH : Z_SYNC_FLUSH;
        int status = deflate(&s, flush);
        EXPECT_TRUE(status == Z_OK || status == Z_STREAM_END);
    } while (at < data.size());
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// Ours, with the input in pieces of the size given and at most `outPiece`
// bytes made by each call (0: as much as the window holds).
InflateStatus Ours(const Bytes& stream, Bytes* out, size_t inPiece = 1 << 20, size_t outPiece = 0) {
    static Inflater z;
    InflateStart(z);
    size_t given = 0;
    InflateBuffers io{stream.data(), 0, stream.empty(), static_cast<uint32_t>(outPiece),
                      nullptr,       0};
    for (;;) {
        if (io.InLength == 0 && given < stream.size()) {
            size_t n = std::min(inPiece, stream.size() - given);
            io.In = stream.data() + given;
            io.InLength = static_cast<uint32_t>(n);
            given += n;
            io.InputEnds = given == stream.size();
        }
        InflateStatus status = Inflate(z, io);
        out->insert(out->end(), io.Out, io.Out + io.OutLength);
        if (status != InflateStatus::NeedInput && status != InflateStatus::NeedOutput)
            return status;
    }
}

// Seven samples, ten levels and five strategies make 350 streams. Level 0 makes zlib store the
// data and Z_FIXED keeps it from using dynamic codes, so the block types all get their turn.
TEST(Inflate, EveryLevelAndStrategyOfZlib) {
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    for (const Sample& sample : Corpus()) {
        for (int level = 0; level <= 9; ++level) {
            for (int strategy : strategies) {
                Bytes stream = Deflate(sample.Data, level, strategy);
                Bytes out;
                ASSERT_EQ(Ours(stream, &out), InflateStatus::Done)
                    << sample.Name << " level " << level << " strategy " << strategy;
                ASSERT_TRUE(out == sample.Data)
                    << sample.Name << " level " << level << " strategy " << strategy;
            }
        }
    }
}

TEST(Inflate, PiecesOfAnySize) {
    // Every stop of the state machine: one byte in or one byte out at a time.
    struct Case {
        size_t In, Out;
    };
    // The lopsided pairs starve one side at a time: {1, 65536} stops for input after each byte,
    // {65536, 1} for output. {3, 7} makes the stops drift against each other.
    const Case cases[] = {{1, 1}, {1, 65536}, {65536, 1}, {3, 7}, {4096, 4096}};
    Bytes data = Text(70000, 5);
    // The zeros give long matches at short distances, which must survive being stopped halfway by
    // a full output piece. The total of 110000 bytes is also more than one stored block can hold,
    // 65535, so level 0 needs several.
    data.insert(data.end(), 40000, 0);
    for (int level : {0, 1, 9}) {
        Bytes stream = Deflate(data, level, Z_DEFAULT_STRATEGY);
        for (const Case& c : cases) {
            Bytes out;
            ASSERT_EQ(Ours(stream, &out, c.In, c.Out), InflateStatus::Done)
                << "level " << level << " pieces " << c.In << "/" << c.Out;
            ASSERT_TRUE(out == data) << "level " << level << " pieces " << c.In << "/" << c.Out;
        }
    }
}

TEST(Inflate, StoredAndEmptyBlocksBetweenOthers) {
    // A sync flush ends a block and writes an empty stored one.
    Bytes data = Text(50000, 9);
    // Flushing after 1 byte puts an empty stored block behind nearly every byte, and after 100
    // behind every hundredth. 70000 is more than the 50000 bytes of data, so that stream has no
    // sync flush at all.
    for (size_t every : {1u, 100u, 70000u}) {
        Bytes stream = Deflate(data, 6, Z_DEFAULT_STRATEGY, every);
        Bytes out;
        ASSERT_EQ(Ours(stream, &out, 5, 333), InflateStatus::Done) << every;
        ASSERT_TRUE(out == data) << every;
    }
}

// Deflate streams written bit by bit, for the faults compressors never make.
struct BitWriter {
    // Out holds the finished bytes, while Bits holds the Count bits, 0 to 7, that don't yet fill
    // one.
    Bytes Out;
    uint32_t Bits = 0;
    int Count = 0;
    // Appends the low n bits of value, lowest first, filling each byte from its lowest bit up.
    // Put(1, 1).Put(1, 2) writes the bits 1, 1, 0 and leaves Bits at 3: a final block with fixed
    // codes.
    BitWriter& Put(uint32_t value, int n) {
        for (int i = 0; i < n; ++i) {
            Bits |= ((value >> i) & 1) << Count;
            if (++Count == 8) {
                Out.push_back(static_cast<uint8_t>(Bits));
                Bits = 0;
                Count = 0;
            }
        }
        return *this;
    }
    // Huffman codes go most significant bit first.
    BitWriter& Code(uint32_t code, int n) {
        // Sends the code one bit at a time to turn its order round: Code(0x71, 8) writes 0, 1, 1,
        // 1, 0, 0, 0, 1.
        for (int i = n - 1; i >= 0; --i) Put((code >> i) & 1, 1);
        return *this;
    }
    // Works on a copy and pads a part-filled last byte with zero bits, so the writer could still
    // be added to afterwards.
    Bytes Done() {
        Bytes b = Out;
        if (Count) b.push_back(static_cast<uint8_t>(Bits));
        return b;
    }
};

// A dynamic block's header with the code-length code's lengths given in
// their stored order (16, 17, 18, 0, 8, ...).
BitWriter DynamicHeader(int hlit, int hdist, std::vector<int> lengthCodeLengths) {
    BitWriter w;
    // The final-block bit, block type 2, then the two counts less their minimums: hlit 287 is
    // stored as 30 and hdist 31 as 30. Five bits can hold both, though deflate allows at most 286
    // and 30.
    w.Put(1, 1)
        .Put(2, 2)
        .Put(static_cast<uint32_t>(hlit - 257), 5)
        .Put(static_cast<uint32_t>(hdist - 1), 5);
    // The count is stored less 4, so the list needs at least four entries; a shorter one would
    // wrap round in the unsigned subtraction.
    w.Put(static_cast<uint32_t>(lengthCodeLengths.size() - 4), 4);
    for (int n : lengthCodeLengths) w.Put(static_cast<uint32_t>(n), 3);
    return w;
}

TEST(Inflate, MatchesTheWholeReachBackAcrossTheWindowsTurn) {
    // zlib's compressor stops short of 32 KiB back; this stream goes all
    // the way: a stored block of random bytes, then fixed-code matches of
    // 258 bytes at 32768, which keep reaching over the window's turn.
    const Bytes random = Random(40000, 21);
    BitWriter w;
    w.Put(0, 1).Put(0, 2).Put(0, 5);
    w.Put(static_cast<uint32_t>(random.size()), 16)
        .Put(static_cast<uint32_t>(~random.size()) & 0xFFFF, 16);
    for (uint8_t b : random) w.Put(b, 8);
    w.Put(1, 1).Put(1, 2);
    const int matches = 300;
    // Length 258 is code 285 (8 bits); distance code 29 has 13 extra bits.
    for (int i = 0; i < matches; ++i) w.Code(0xC5, 8).Code(29, 5).Put(32768 - 24577, 13);
    w.Code(0, 7);
    const Bytes stream = w.Done();
    Bytes expected = random;
    for (size_t i = 0; i < 258u * matches; ++i)
        expected.push_back(expected[expected.size() - 32768]);
    struct Case {
        size_t In, Out;
    };
    for (const Case& c : {Case{1 << 20, 0}, Case{7, 100}, Case{1, 1}, Case{4096, 259}}) {
        Bytes out;
        ASSERT_EQ(Ours(stream, &out, c.In, c.Out), InflateStatus::Done) << c.In << "/" << c.Out;
        ASSERT_TRUE(out == expected) << c.In << "/" << c.Out;
    }
    EXPECT_TRUE(InflateAgreesWithZlib(stream.data(), stream.size()));
}

// Each stream has one fault and names the exact status for it. In "reaching one byte too far" a
// single 'A' comes out, then distance code 1 asks for 2 bytes back. In "no end-of-block code" two
// runs of zeros, 11 + 127 and 11 + 109, fill exactly the 257 + 1 = 258 lengths, so the lengths are
// well formed and only the missing code is wrong.
TEST(Inflate, RefusesBrokenStreams) {
    struct Case {
        const char* Name;
        Bytes Stream;
        InflateStatus Expected;
    };
    // Fixed codes: literal 'A' is 0x30+0x41 in 8 bits, end of block 7 zero bits,
    // a length of 3 is code 257 (0000001), distance code 0 is 00000.
    const std::vector<Case> cases = {
        {"empty input", {}, InflateStatus::Truncated},
        {"block type 3", BitWriter().Put(1, 1).Put(3, 2).Done(), InflateStatus::BadBlockType},
        {"stored length and complement differ",
         BitWriter().Put(1, 1).Put(0, 2).Put(0, 5).Put(5, 16).Put(5, 16).Done(),
         InflateStatus::BadStoredLength},
        {"stored block cut short",
         BitWriter().Put(1, 1).Put(0, 2).Put(0, 5).Put(5, 16).Put(0xFFFA, 16).Put('a', 8).Done(),
         InflateStatus::Truncated},
        {"a match before the first byte",
         BitWriter().Put(1, 1).Put(1, 2).Code(1, 7).Code(0, 5).Code(0, 7).Done(),
         InflateStatus::TooFarBack},
        {"a match reaching one byte too far",
         BitWriter().Put(1, 1).Put(1, 2).Code(0x71, 8).Code(1, 7).Code(1, 5).Code(0, 7).Done(),
         InflateStatus::TooFarBack},
        {"fixed literal code 286", BitWriter().Put(1, 1).Put(1, 2).Code(0xC6, 8).Done(),
         InflateStatus::BadCode},
        {"fixed distance code 30",
         BitWriter().Put(1, 1).Put(1, 2).Code(0x71, 8).Code(1, 7).Code(30, 5).Done(),
         InflateStatus::BadCode},
        {"no end of block", BitWriter().Put(1, 1).Put(1, 2).Code(0x71, 8).Done(),
         InflateStatus::Truncated},
        {"too many literal codes", DynamicHeader(287, 1, {1, 1, 1, 1}).Done(),
         InflateStatus::BadCodeLengths},
        {"too many distance codes", DynamicHeader(257, 31, {1, 1, 1, 1}).Done(),
         InflateStatus::BadCodeLengths},
        {"over-subscribed length code", DynamicHeader(257, 1, {1, 1, 1, 1}).Done(),
         InflateStatus::BadCodeLengths},
        {"incomplete length code", DynamicHeader(257, 1, {2, 2, 2, 0}).Done(),
         InflateStatus::BadCodeLengths},
        // Lengths 16 (repeat the previous) and 18 of one bit each: a repeat first.
        {"a repeat with nothing before it",
         DynamicHeader(257, 1, {1, 0, 1, 0}).Code(0, 1).Put(0, 2).Done(),
         InflateStatus::BadCodeLengths},
        // 18 (zeros; code 1 beside the 0 of length 0) past the end of the lengths.
        {"repeats past the last length",
         DynamicHeader(257, 1, {0, 0, 1, 1})
             .Code(1, 1)
             .Put(127, 7)
             .Code(1, 1)
             .Put(127, 7)
             .Code(1, 1)
             .Put(127, 7)
             .Done(),
         InflateStatus::BadCodeLengths},
        // 258 lengths of zero by 18s and 0s: no end-of-block code.
        {"no end-of-block code",
         DynamicHeader(257, 1, {0, 0, 1, 1}).Code(1, 1).Put(127, 7).Code(1, 1).Put(109, 7).Done(),
         InflateStatus::BadCodeLengths},
    };
    // EXPECT lets the remaining cases run after a failure. The second check puts the same bytes
    // before zlib, so the table's expectation isn't the only judge.
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_EQ(Ours(c.Stream, &out), c.Expected) << c.Name;
        EXPECT_TRUE(InflateAgreesWithZlib(c.Stream.data(), c.Stream.size())) << c.Name;
    }
}

TEST(Inflate, CutAndFlippedStreamsAsZlibSeesThem) {
    // Every way of cutting a stream short, and a bit flipped at each of many
    // places: ours refuses where zlib does and gives zlib's bytes elsewhere.
    Bytes data = Text(3000, 11);
    // The run of 500 equal bytes adds long overlapping matches to the text's short ones.
    data.insert(data.end(), 500, 'x');
    for (int level : {0, 1, 6, 9}) {
        for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
            Bytes stream = Deflate(data, level, strategy);
            // The cut stays below the full size, and cut 0 is the empty stream. Since the last
            // byte holds some of the final block, no proper prefix may be reported as Done.
            for (size_t cut = 0; cut < stream.size(); ++cut) {
                Bytes part(stream.begin(), stream.begin() + static_cast<long>(cut));
                Bytes out;
                ASSERT_NE(Ours(part, &out, 7, 100), InflateStatus::Done)
                    << "level " << level << " cut at " << cut;
            }
            // Steps of 3 bits visit every position within a byte over time, as 3 and 8 share no
            // factor. A flip can leave a valid stream with other contents, so what is asserted is
            // agreement with zlib, not refusal.
            for (size_t bit = 0; bit < stream.size() * 8; bit += 3) {
                Bytes broken = stream;
                // Bit 9, for example, is byte 1 with mask 2.
                broken[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
                ASSERT_TRUE(InflateAgreesWithZlib(broken.data(), broken.size()))
                    << "level " << level << " bit " << bit;
            }
        }
    }
}

TEST(Inflate, SeedCorpusAgreesWithZlib) {
    int files = 0;
    // The macro must come from the build as the path of a directory. Subdirectories aren't
    // entered, and a missing directory throws, which fails the test.
    for (const auto& entry : std::filesystem::directory_iterator(KESTRAL_INFLATE_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        Bytes b((std::istreambuf_iterator<char>(in)), {});
        EXPECT_TRUE(InflateAgreesWithZlib(b.data(), b.size())) << entry.path();
        ++files;
    }
    // Without this an empty directory would pass, since the loop would have checked nothing.
    EXPECT_GT(files, 0);
}

TEST(Inflate, RecordSizeFitsTheDosSegment) {
    // The window and both decoding tables, with room left in 64 KiB for
    // the program, its input buffer and its stack. The host's bit buffer
    // is wider, which changes only the record's last fields.
    EXPECT_LE(sizeof(Inflater), 39u * 1024);
    std::cout << "sizeof(Inflater) = " << sizeof(Inflater) << " bytes\n";
}

TEST(Crc32, MatchesZlibInOneGoAndInPieces) {
    for (const Sample& sample : Corpus()) {
        uLong theirs = crc32(0, sample.Data.data(), static_cast<uInt>(sample.Data.size()));
        EXPECT_EQ(Crc32Update(0, sample.Data.data(), sample.Data.size()), theirs) << sample.Name;
        // Each result is the starting value of the next call, beginning with 0. A sample of 100000
        // bytes goes in as 128 pieces of 777 and one of 544; the empty sample never enters the
        // loop and stays 0, which is also zlib's answer.
        uint32_t ours = 0;
        for (size_t at = 0; at < sample.Data.size(); at += 777)
            ours = Crc32Update(ours, sample.Data.data() + at,
                               std::min<size_t>(777, sample.Data.size() - at));
        EXPECT_EQ(ours, theirs) << sample.Name;
    }
    // The well-known check value of this CRC, which holds without relying on zlib.
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Crc32Update(0, check, 9), 0xCBF43926u);
}

// A central-directory record with its name.
Bytes Central(uint16_t method, uint16_t flags, const std::string& name, uint32_t size = 5,
              uint16_t disk = 0) {
    // The buffer starts as zeros, so the fields not set below, such as the extra and comment
    // lengths, are 0 and the record ends right after its name.
    Bytes b(sizeof(ZipCentralHeader) + name.size());
    auto* h = reinterpret_cast<ZipCentralHeader*>(b.data());
    PutLe32(h->Signature, kZipCentralSignature);
    PutLe16(h->Flags, flags);
    PutLe16(h->Method, method);
    PutLe16(h->Time, 0x5000);
    PutLe16(h->Date, 0x2CCF);
    PutLe32(h->Crc, 0x12345678);
    // One value serves for both sizes, so 0xFFFFFFFF, the mark that the real size is in a zip64
    // field, appears in both.
    PutLe32(h->CompressedSize, size);
    PutLe32(h->Size, size);
    PutLe16(h->NameLength, static_cast<uint16_t>(name.size()));
    PutLe16(h->DiskStart, disk);
    // The lowest byte carries the DOS attributes: 0x21 is read-only, 0x01, with archive, 0x20.
    h->ExternalAttributes[0] = 0x21;
    PutLe32(h->LocalOffset, 100);
    std::memcpy(b.data() + sizeof(ZipCentralHeader), name.data(), name.size());
    return b;
}

TEST(ZipRecords, CentralDirectoryEntries) {
    struct Case {
        const char* Name;
        Bytes Record;
        ZipStatus Expected;
    };
    // Apart from the last one, the refused records differ from an accepted one in a single
    // respect, so the status can only come from that. The last is 60 zero bytes, longer than a
    // bare header, so that it fails on its signature and not on its length.
    const std::vector<Case> cases = {
        {"stored", Central(0, 0, "README.TXT"), ZipStatus::Ok},
        {"deflated", Central(8, 0, "SUB/A.TXT"), ZipStatus::Ok},
        {"a data descriptor changes nothing", Central(8, 8, "A.TXT"), ZipStatus::Ok},
        {"bzip2", Central(12, 0, "A.TXT"), ZipStatus::BadMethod},
        {"encrypted", Central(8, 1, "A.TXT"), ZipStatus::Encrypted},
        {"zip64 size", Central(8, 0, "A.TXT", 0xFFFFFFFF), ZipStatus::Zip64},
        {"second disk", Central(8, 0, "A.TXT", 5, 1), ZipStatus::MultiDisk},
        {"name too long", Central(8, 0, std::string(80, 'A')), ZipStatus::NameTooLong},
        {"no name", Central(8, 0, ""), ZipStatus::BadRecord},
        {"not a central record", Bytes(60, 0), ZipStatus::BadSignature},
    };
    for (const Case& c : cases) {
        ZipEntry e{};
        EXPECT_EQ(ZipReadCentral(c.Record.data(), static_cast<uint32_t>(c.Record.size()), e),
                  c.Expected)
            << c.Name;
    }
    Bytes r = Central(8, 0, "SUB/A.TXT");
    ZipEntry e{};
    ASSERT_EQ(ZipReadCentral(r.data(), static_cast<uint32_t>(r.size()), e), ZipStatus::Ok);
    EXPECT_STREQ(e.Name, "SUB/A.TXT");
    EXPECT_EQ(e.Attributes, 0x21);
    EXPECT_EQ(e.Date, 0x2CCF);
    // The name has 9 characters. This length is the distance to the next record in the directory.
    EXPECT_EQ(e.RecordLength, sizeof(ZipCentralHeader) + 9);
    // A record cut inside its name.
    EXPECT_EQ(ZipReadCentral(r.data(), static_cast<uint32_t>(r.size() - 1), e),
              ZipStatus::BadRecord);
}

// The layout is 40 filler bytes, the real record of 22 bytes at 40, a false one at 62 and four
// letters, 88 bytes in all. The real record's comment length of 26 covers the last two parts
// exactly. The false one claims 100 bytes of comment where 4 remain.
TEST(ZipRecords, EndRecordFoundFromTheEnd) {
    // 40 bytes of something, an end record, a comment that itself holds a
    // signature-like pattern but whose length would not fit.
    Bytes file(40, 0xAA);
    Bytes end(sizeof(ZipEndRecord), 0);
    PutLe32(end.data(), kZipEndSignature);
    PutLe16(end.data() + offsetof(ZipEndRecord, Entries), 0);
    PutLe16(end.data() + offsetof(ZipEndRecord, CommentLength), 26);
    file.insert(file.end(), end.begin(), end.end());
    Bytes fake(sizeof(ZipEndRecord), 0);
    PutLe32(fake.data(), kZipEndSignature);
    PutLe16(fake.data() + offsetof(ZipEndRecord, CommentLength), 100);
    file.insert(file.end(), fake.begin(), fake.end());
    file.insert(file.end(), 4, 'c');
    const auto size = static_cast<uint32_t>(file.size());
    EXPECT_EQ(ZipFindEnd(file.data(), size, 0, size), 40);
    // The buffer now begins at file offset 50, past the real record. Only the false one is left in
    // it, and it must not be accepted.
    EXPECT_EQ(ZipFindEnd(file.data() + 50, size - 50, 50, size), -1);
    ZipArchive a{};
    // The record describes an empty directory at offset 0 but sits at 40 itself, so the directory
    // must begin at 40, and offsets stored in the archive have to be moved up by 40.
    EXPECT_EQ(ZipReadEnd(file.data() + 40, 40, a), ZipStatus::Ok);
    EXPECT_EQ(a.CentralStart, 40u);
    EXPECT_EQ(a.OffsetShift, 40u);
}

}  // namespace
