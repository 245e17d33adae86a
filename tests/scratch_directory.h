// A fresh directory of the test process's own, removed with what is in it:
// tests that run at once never share a file name.
#ifndef LANEMIX_TESTS_SCRATCH_DIRECTORY_H
#define LANEMIX_TESTS_SCRATCH_DIRECTORY_H

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Ties a directory's life to the object's: construction creates it and destruction deletes the
// tree, so paths built with operator/ are good only while the object lives. If creation fails,
// path is empty, which tests check before using it.
struct scratch_directory {
    std::string path;
    scratch_directory()
    {
        std::string pattern = testing::TempDir() + "lanemix_test_XXXXXX";
        // mkdtemp replaces the X's in the buffer itself, so pattern holds the real name by the
        // time it is assigned.
        path = ::mkdtemp(pattern.data()) != nullptr ? pattern : "";
    }
    ~scratch_directory()
    {
        if (!path.empty()) {
            std::error_code ignored;
            // Entries can't be unlinked from a directory without write permission, so a test that
            // took it away gets it restored here.
            std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                         ignored);
            std::filesystem::remove_all(path, ignored);
        }
    }
    // A copy's destructor would delete the directory while the other object still used it.
    scratch_directory(const scratch_directory &) = delete;
    scratch_directory &operator=(const scratch_directory &) = delete;

    [[nodiscard]] std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        std::transform(std::filesystem::directory_iterator(path), std::filesystem::directory_iterator(),
                       std::back_inserter(names),
                       [](const std::filesystem::directory_entry &entry) { return entry.path().filename().string(); });
        // Directory iteration has no set order; sorting lets tests compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }
    [[nodiscard]] std::string operator/(const std::string &name) const { return path + "/" + name; }
};

inline std::string read_file(const std::string &path)
{
    // A file that can't be opened reads as an empty string.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

inline void write_file(const std::string &path, const std::string &content)
{
    std::ofstream file(path, std::ios::binary);
    file << content;
}

#endif
