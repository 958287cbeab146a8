#include "exchange/rom_reader.h"

#include <algorithm>
#include <cstring>

#include "formats/block_format.h"
#include "formats/workspace.h"
#include "scan/scanner.h"

namespace tovane {

namespace {

constexpr auto kWindow = static_cast<size_t>(CBlockWorkspace::kInputSize);
// The decoder's fast groups read a little past the token they decode (never past what
// the stream may take by more than this): those bytes are read too, so it sees the file.
constexpr size_t kReadAhead = 256;

}  // namespace

RomReader::RomReader(const std::string& path) : m_file(OpenRomForScan(path, &m_size)), m_path(m_file.GetFilePath()) {}

std::vector<uint8_t> RomReader::Bytes(uint32_t offset, size_t n) {
    if (offset >= m_size) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(n, m_size - offset)));
    const uint32_t got = m_file.ReadAt(bytes.data(), static_cast<uint32_t>(bytes.size()), offset);
    bytes.resize(got);  // fewer when the file got shorter since it was opened
    return bytes;
}

size_t RomReader::Fill(uint32_t offset, size_t from, size_t to) {
    uint8_t* const window = m_window.get();
    const uint64_t left = offset < m_size ? m_size - offset : 0;
    const size_t inFile = static_cast<size_t>(std::clamp<uint64_t>(left, from, to));
    size_t got = 0;
    if (inFile > from) got = m_file.ReadAt(window + from, static_cast<uint32_t>(inFile - from), uint64_t{offset} + from);
    std::memset(window + from + got, 0, to - from - got);
    return got;
}

BlockResult RomReader::Decode(uint32_t offset, std::vector<uint8_t>& out, std::string* message) {
    // The decode sees the workspace's window of bytes from the header on and nothing else
    // (a reference before the block's start reads the window's end). A stream whose
    // format bounds its length by the size field cannot read further, so the bytes
    // between that and the window's last maxDistance bytes need not be read.
    if (!m_window) m_window.reset(new uint8_t[kWindow]);
    uint8_t* const window = m_window.get();
    size_t available = Fill(offset, 0, kBlockHeaderSize);
    const std::span<const uint8_t> header(window, kBlockHeaderSize);
    const BlockFormat* format = available < kBlockHeaderSize ? nullptr : FormatOf(header);
    const uint32_t size = format != nullptr ? format->declaredSize(header) : 0;
    const bool decodes = format != nullptr && size > 0 && size <= static_cast<uint32_t>(format->maxDecodedSize);
    const bool bounded = decodes && format->maxStreamLength != nullptr;
    const size_t tail = bounded ? static_cast<size_t>(format->maxDistance) : 0;
    const size_t head = bounded ? std::min(kWindow, format->maxStreamLength(size) + kReadAhead) : kWindow;
    std::span<const uint8_t> before(window, kWindow);
    if (available < kBlockHeaderSize || head + tail >= kWindow) {
        available += Fill(offset, available, kWindow);
    } else {
        available += Fill(offset, kBlockHeaderSize, head);
        if (available == head) {
            // A whole window's read would have gone on: it counts as far as the ROM goes.
            Fill(offset, kWindow - tail, kWindow);
            available = static_cast<size_t>(std::min<uint64_t>(kWindow, m_size - offset));
        } else {
            std::memset(window + kWindow - tail, 0, tail);
        }
        before = before.last(tail);
    }
    // A bounded format's decode writes no further than its size field says; the others get
    // the room their decode is given everywhere.
    out.resize(bounded ? size_t{size} : static_cast<size_t>(CBlockWorkspace::kMaxDecodedSize));
    const BlockDecode decoded = DecodeBlock(std::span<const uint8_t>(window, kWindow), out, before);
    out.resize(static_cast<size_t>(decoded.length));
    BlockResult result = BlockResult::decoded;
    if (format == nullptr) result = BlockResult::noBlock;
    else if (!decodes) result = BlockResult::sizeNotDecoded;
    else if (static_cast<size_t>(decoded.consumed) > available) result = BlockResult::pastTheEnd;
    if (result != BlockResult::decoded && message)
        *message = BlockMessageFrom(result, std::span<const uint8_t>(window, available), offset);
    return result;
}

}  // namespace tovane
