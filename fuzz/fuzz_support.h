// What the fuzz targets share: a scratch asset folder in memory-backed storage where each
// input is written as the file the loader reads.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/log.h"

namespace wh::fuzz {

inline const std::filesystem::path& scratch() {
    static const std::filesystem::path dir = [] {
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        auto d = base / ("wolfhunt-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d / "scenes");
        std::filesystem::create_directories(d / "controllers");
        std::filesystem::create_directories(d / "sounds");
        // Errors are the expected outcome; printing them would only slow the run.
        log::setSink([](log::Level, std::string_view) {});
        return d;
    }();
    return dir;
}

inline std::filesystem::path put(const std::string& relative, const uint8_t* data, size_t size) {
    auto p = scratch() / relative;
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return p;
}

}  // namespace wh::fuzz
