// The parity file of one shard of a run (lanemix integral --shard K/N): the
// run's parameters and the shard's share of its XOR sums, which the merge
// XORs together. Bytes only; the commands read and write the files.
//
// Layout, every number a little-endian 64-bit word:
//   "LMXSHRD1"                  8 bytes, the format and its version
//   kind                        16 bytes, the run's kind, NUL-padded ("integral")
//   shard, shards               K and N, 1 <= K <= N <= max_shard_count
//   P, parameters[P]            the run's parameters (P <= max_shard_parameters);
//                               shards of one run have the same
//   I, information[I]           what the merge sums or shows but never compares
//                               (I <= max_shard_parameters): seconds as the bits
//                               of a double, threads
//   W, words[W]                 the shard's sums (W <= max_shard_words)
//   checksum                    FNV-1a (64 bits) of every byte before it
// The reader takes a file as untrusted: every size is checked against the
// bytes there before it is used, and nothing but an exact file is accepted.
#ifndef LANEMIX_SUPPORT_SHARD_FILE_H
#define LANEMIX_SUPPORT_SHARD_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lanemix::support {

inline constexpr std::size_t max_shard_parameters = 64;
inline constexpr std::uint64_t max_shard_words = std::uint64_t{1} << 27; // 1 GiB
inline constexpr std::uint64_t max_shard_count = 1U << 20;

struct shard_file {
    std::string kind; // 1 to 16 bytes, letters, digits and '-'
    std::uint64_t shard = 1;
    std::uint64_t shards = 1;
    std::vector<std::uint64_t> parameters;
    std::vector<std::uint64_t> information;
    std::vector<std::uint64_t> words;
};

// True when `bytes` begins as a shard file does (the merge's choice of
// format; the reader checks the rest).
bool is_shard_file(std::string_view bytes);

std::string write_shard_file(const shard_file &file);

// False with `error` set to one line (without the file's name) when `bytes`
// is not a whole, intact shard file.
bool read_shard_file(std::string_view bytes, shard_file &file, std::string &error);

} // namespace lanemix::support

#endif
