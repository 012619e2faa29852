#pragma once

// A throwaway folder under the temporary folder, removed with everything in
// it, read-only folders included.

#include <filesystem>
#include <string>

namespace test_support {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "talvenix-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Removes a tree whose folders may lack write or search permission.
void remove_tree(const std::filesystem::path& root);

}  // namespace test_support
