#pragma once
// A throwaway asset folder for tests that write their own scenes and templates; removed with the
// object. Folders are named by process and a counter, so parallel test programs never meet.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace cb::test {

class TempAssets {
public:
    TempAssets() {
        dir_ = std::filesystem::temp_directory_path() /
               ("cb-assets-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(dir_ / "scenes");
        std::filesystem::create_directories(dir_ / "templates");
    }
    ~TempAssets() { std::filesystem::remove_all(dir_); }
    TempAssets(const TempAssets&) = delete;
    TempAssets& operator=(const TempAssets&) = delete;
    void write(const std::string& rel, const std::string& text) {
        std::filesystem::create_directories((dir_ / rel).parent_path());
        std::ofstream(dir_ / rel) << text;
    }
    std::string dir() const { return dir_.string(); }

private:
    static int& counter() {
        static int c = 0;
        return c;
    }
    std::filesystem::path dir_;
};

} // namespace cb::test
