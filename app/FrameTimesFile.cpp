/*
 * Encodes and decodes the little-endian frame-times file. A 16-byte head identifies the format,
 * followed by fixed 16-byte records. Decoding from memory and reading from disk share one head
 * check and one record parser; reading proceeds in bounded chunks until maxRecords or the end of
 * the data.
 */
#include "FrameTimesFile.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace cx {

namespace {

constexpr uint8_t magic[4] = {'C', 'X', 'F', 'T'};
constexpr uint32_t version = 1;

void put32(uint8_t* out, uint32_t v)
{
    // The lowest byte is stored first, which makes the value little-endian.
    for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>(v >> (8 * k));
}

void put64(uint8_t* out, int64_t value)
{
    const auto v = static_cast<uint64_t>(value);
    for (int k = 0; k < 8; ++k) out[k] = static_cast<uint8_t>(v >> (8 * k));
}

uint32_t get32(const uint8_t* in)
{
    uint32_t v = 0;
    // Bytes are read from the highest address down, undoing put32's order.
    for (int k = 3; k >= 0; --k) v = (v << 8) | in[k];
    return v;
}

int64_t get64(const uint8_t* in)
{
    uint64_t v = 0;
    for (int k = 7; k >= 0; --k) v = (v << 8) | in[k];
    return static_cast<int64_t>(v);
}

}  // namespace

std::filesystem::path frameTimesPath(const std::filesystem::path& recording)
{
    std::filesystem::path p = recording;
    p += ".times";
    return p;
}

void encodeFrameTimesHead(uint8_t* out)
{
    std::memcpy(out, magic, 4);
    put32(out + 4, version);
    put32(out + 8, static_cast<uint32_t>(frameTimeRecordSize));
    // The last head word is always written as 0 and is not checked when reading.
    put32(out + 12, 0);
}

void encodeFrameTimeRecord(const FrameTimeRecord& record, uint8_t* out)
{
    put64(out, record.position);
    put64(out + 8, record.wallMs);
}

namespace {

bool ourHead(const uint8_t* bytes, size_t size)
{
    // The size is checked first, so the memcmp and get32 calls never read past a short buffer.
    return size >= frameTimesHeadSize && std::memcmp(bytes, magic, 4) == 0 && get32(bytes + 4) == version &&
           get32(bytes + 8) == frameTimeRecordSize;
}

void appendRecords(std::vector<FrameTimeRecord>& records, const uint8_t* bytes, size_t count)
{
    for (size_t k = 0; k < count; ++k) {
        const uint8_t* at = bytes + k * frameTimeRecordSize;
        records.push_back({get64(at), get64(at + 8)});
    }
}

}  // namespace

std::optional<std::vector<FrameTimeRecord>> decodeFrameTimes(const uint8_t* bytes, size_t size, size_t maxRecords)
{
    if (!ourHead(bytes, size)) return std::nullopt;
    // A cut-off record is left out.
    const size_t count = std::min((size - frameTimesHeadSize) / frameTimeRecordSize, maxRecords);
    std::vector<FrameTimeRecord> records;
    records.reserve(count);
    appendRecords(records, bytes + frameTimesHeadSize, count);
    return records;
}

std::optional<std::vector<FrameTimeRecord>> readFrameTimes(const std::filesystem::path& recording, size_t maxRecords)
{
    std::ifstream in(frameTimesPath(recording), std::ios::binary);
    if (!in) return std::nullopt;
    uint8_t head[frameTimesHeadSize];
    in.read(reinterpret_cast<char*>(head), sizeof head);
    // A file shorter than the head gives a short gcount, which is rejected just like a wrong magic
    // or version.
    if (!ourHead(head, static_cast<size_t>(in.gcount()))) return std::nullopt;
    // A file still being appended to is read as far as it goes now; one
    // grown past its recording (a fault, a sparse file) stops at the
    // records asked for.
    constexpr size_t recordsPerRead = 4096;
    std::vector<uint8_t> piece(recordsPerRead * frameTimeRecordSize);
    std::vector<FrameTimeRecord> records;
    while (records.size() < maxRecords) {
        // Each read asks for at most 4096 records, fewer near maxRecords, so memory grows only
        // with records actually present.
        const size_t wanted = std::min(recordsPerRead, maxRecords - records.size());
        in.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(wanted * frameTimeRecordSize));
        const size_t whole = static_cast<size_t>(in.gcount()) / frameTimeRecordSize;
        appendRecords(records, piece.data(), whole);
        // A short read means the end of the file; any partial record left over is dropped.
        if (whole < wanted) break;
    }
    return records;
}

}  // namespace cx
