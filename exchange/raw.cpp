#include "exchange/raw.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "platform/file.h"

namespace tovane {

RawLoad ReadRawFile(const std::string& path, uint8_t* buffer) {
    CFile file(path, CFile::Mode::read);
    const uint64_t length = file.GetLength();
    RawLoad result;
    if (length > kMaxRawLength) {
        result.tooBig = true;
        file.Close();
        return result;
    }
    result.length = static_cast<int32_t>(file.Read(buffer, static_cast<uint32_t>(length)));
    file.Close();
    return result;
}

void WriteWholeFile(const std::string& path, const uint8_t* data, size_t size) {
    static std::atomic<unsigned> counter{0};
    const std::string temp = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    try {
        CFile file(temp, CFile::Mode::createWrite);
        file.Write(data, static_cast<uint32_t>(size));
        file.Flush();
        file.Close();
        ReplaceFile(temp, path);
    } catch (const CFileException& e) {
        std::remove(temp.c_str());
        throw CFileException(e.GetCause(), FullPath(path), e.GetOsError());
    }
}

}  // namespace tovane
