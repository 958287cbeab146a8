/*
 * Puts the harness's results on disk and reads screenshots back. WriteRgbPng builds the complete
 * PNG in memory with libpng's simplified API and hands it to WriteWholeFile, so an encoding error
 * leaves path untouched. ReadRgbPng turns a PNG back into the byte layout WriteRgbPng takes.
 */
#include "samples/harness/output.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/file.h"

namespace tovane::emu {

void WriteWholeFile(const std::string& path, const uint8_t* data, size_t size) {
    const std::string part = path + ".part";
    CFile out;
    try {
        out.Open(part, CFile::Mode::createWrite);
        out.Write(data, static_cast<uint32_t>(size));
        // Flush and Close come before the rename, so a late write error is caught while the old
        // file at path is still whole.
        out.Flush();
        out.Close();
        ReplaceFile(part, path);
    } catch (const CFileException& e) {
        out.Abort();
        std::remove(part.c_str());
        // The user asked for path; the temporary name is ours.
        throw CFileException(e.GetCause(), path, e.GetOsError());
    }
}

void WriteRgbPng(const std::string& path, unsigned width, unsigned height, const std::vector<uint8_t>& rgb) {
    // libpng gets only a pointer, so a short buffer would be read past its end; 240x160 needs
    // 115200 bytes.
    if (rgb.size() != static_cast<size_t>(width) * height * 3)
        throw std::runtime_error("a " + std::to_string(width) + "x" + std::to_string(height) +
                                 " picture needs " + std::to_string(width * height * 3) + " bytes");
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only reports the size needed; the second call then writes into a
    // buffer of that size.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr))
        throw std::runtime_error("cannot encode " + path + ": " + image.message);
    std::vector<uint8_t> png(size);
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr))
        throw std::runtime_error("cannot encode " + path + ": " + image.message);
    WriteWholeFile(path, png.data(), size);
}

std::vector<uint8_t> ReadRgbPng(const std::string& path, unsigned* width, unsigned* height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        throw std::runtime_error("cannot read " + path + ": " + image.message);
    // Must be set before PNG_IMAGE_SIZE, which works out the buffer from the format; it also makes
    // libpng convert to RGB.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        throw std::runtime_error("cannot read " + path + ": " + image.message);
    }
    *width = image.width;
    *height = image.height;
    return rgb;
}

}  // namespace tovane::emu
