// A throw-away asset folder for tests: scenes and controllers written by the test itself.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace wh::test {

class TempAssets {
  public:
    TempAssets() {
        std::random_device rd;
        dir_ = std::filesystem::temp_directory_path() /
               ("wolfhunt-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(dir_ / "scenes");
        std::filesystem::create_directories(dir_ / "controllers");
    }
    ~TempAssets() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TempAssets(const TempAssets&) = delete;
    TempAssets& operator=(const TempAssets&) = delete;

    const std::filesystem::path& dir() const { return dir_; }

    // Writes DIR/RELATIVE with the given text and returns its path.
    std::filesystem::path write(const std::string& relative, const std::string& text) const {
        auto p = dir_ / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    std::filesystem::path scene(const std::string& name, const std::string& json) const {
        return write("scenes/" + name + ".json", json);
    }

  private:
    std::filesystem::path dir_;
};

}  // namespace wh::test
