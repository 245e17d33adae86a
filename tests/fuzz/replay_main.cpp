// Runs a fuzz target over saved inputs without libFuzzer: the corpus as an
// ordinary test of every build, findings included.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"

// Passes the bytes of each file named on the command line to the fuzz target linked in, and prints
// how many inputs it replayed. A directory stands for its direct entries, without descending
// further. The paths are all collected before the first input runs.
int main(int argc, char **argv)
{
    std::vector<std::filesystem::path> files;
    for (int index = 1; index < argc; ++index) {
        const std::filesystem::path path = argv[index];
        if (std::filesystem::is_directory(path)) {
            std::transform(std::filesystem::directory_iterator(path), std::filesystem::directory_iterator(),
                           std::back_inserter(files),
                           [](const std::filesystem::directory_entry &entry) { return entry.path(); });
        } else {
            files.push_back(path);
        }
    }
    for (const std::filesystem::path &file : files) {
        std::ifstream stream(file, std::ios::binary);
        const std::string data{std::istreambuf_iterator<char>(stream), {}};
        (void)LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(data.data()), data.size());
    }
    std::printf("replayed %zu inputs\n", files.size());
    // No input at all counts as a failure, so a wrong or empty corpus directory cannot pass as a
    // successful test.
    return files.empty() ? 1 : 0;
}
