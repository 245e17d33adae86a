// The shards' parity files (shard_file.h).
#include "support/shard_file.h"

#include <algorithm>
#include <cstring>

#include "support/format.h"

namespace lanemix::support {

namespace {

constexpr std::string_view magic = "LMXSHRD1";
constexpr std::size_t kind_bytes = 16;

// Each byte is XORed in before the multiplication, which wraps modulo 2^64. The cast to unsigned
// char matters: where char is signed, a byte such as 0xFF would sign-extend and flip the upper 56
// bits too, so the checksum would depend on the platform.
std::uint64_t fnv1a(std::string_view bytes)
{
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (const char c : bytes) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
    }
    return hash;
}

// Shifts rather than a memory copy, so the byte order is the same on every host: 0x0102 becomes 02
// 01 and six zero bytes.
void put(std::string &out, std::uint64_t word)
{
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<char>((word >> (8 * i)) & 0xFFU));
    }
}

bool valid_kind(std::string_view kind)
{
    return !kind.empty() && kind.size() <= kind_bytes && std::all_of(kind.begin(), kind.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

// Reads words off the front of the bytes, refusing to run past their end.
class word_reader {
  public:
    explicit word_reader(std::string_view bytes) : bytes_(bytes) {}

    bool next(std::uint64_t &word)
    {
        // at_ never passes the end, so the subtraction cannot wrap. On false, the word and the
        // position stay as they were.
        if (bytes_.size() - at_ < 8) {
            return false;
        }
        word = 0;
        for (int i = 0; i < 8; ++i) {
            word |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes_[at_ + static_cast<std::size_t>(i)]))
                    << (8 * i);
        }
        at_ += 8;
        return true;
    }

    // `count` words, when the bytes hold them all (checked before anything
    // is allocated).
    bool words(std::uint64_t count, std::vector<std::uint64_t> &out)
    {
        // Divides what is left instead of multiplying the count: 2^61 words times 8 would wrap to
        // 0 and seem to fit.
        if (count > (bytes_.size() - at_) / 8) {
            return false;
        }
        out.resize(static_cast<std::size_t>(count));
        for (std::uint64_t &w : out) {
            next(w);
        }
        return true;
    }

    [[nodiscard]] std::size_t at() const { return at_; }

  private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

} // namespace

bool is_shard_file(std::string_view bytes)
{
    return bytes.substr(0, magic.size()) == magic;
}

std::string write_shard_file(const shard_file &file)
{
    std::string out(magic);
    std::string kind = file.kind;
    // Pads a short name with NULs and cuts a longer one, so the shard number starts at byte 24
    // whatever the kind.
    kind.resize(kind_bytes, '\0');
    out += kind;
    put(out, file.shard);
    put(out, file.shards);
    // The parts array in read_shard_file lists the same three in the same order; the two must
    // change together.
    for (const std::vector<std::uint64_t> *part : {&file.parameters, &file.information, &file.words}) {
        put(out, part->size());
        for (const std::uint64_t w : *part) {
            put(out, w);
        }
    }
    put(out, fnv1a(out));
    return out;
}

bool read_shard_file(std::string_view bytes, shard_file &file, std::string &error)
{
    if (!is_shard_file(bytes)) {
        error = "not a shard's parity file (no LMXSHRD1 at its start)";
        return false;
    }
    // The minimum is 8 + 16 + 48 = 72 bytes; the sixth word is the checksum. This also keeps the
    // size subtractions below from wrapping and guarantees that the reads of shard and shards
    // succeed.
    if (bytes.size() < magic.size() + kind_bytes + std::size_t{48}) { // six words: numbers and counts
        error = formatted("truncated: %zu bytes, shorter than any shard file", bytes.size());
        return false;
    }
    // The checksum first: every field after it comes from intact bytes.
    word_reader tail(bytes.substr(bytes.size() - 8));
    std::uint64_t checksum = 0;
    tail.next(checksum);
    if (checksum != fnv1a(bytes.substr(0, bytes.size() - 8))) {
        error = "damaged: its checksum does not match its bytes (truncated or changed)";
        return false;
    }
    const std::string_view kind = bytes.substr(magic.size(), kind_bytes);
    // A name of all 16 bytes has no NUL: find returns npos, and min turns that into 16.
    file.kind.assign(kind.substr(0, std::min(kind.find('\0'), kind.size())));
    if (!valid_kind(file.kind) || kind.find_first_not_of('\0', file.kind.size()) != std::string_view::npos) {
        error = "its kind field is not a name";
        return false;
    }
    // Stops short of the checksum, so no count can claim its bytes as words. A 72-byte file leaves
    // 40 bytes here, five words.
    word_reader in(bytes.substr(magic.size() + kind_bytes, bytes.size() - magic.size() - kind_bytes - 8));
    std::uint64_t count = 0;
    // The fields go straight into file, so after a false return it may be partly filled.
    in.next(file.shard);
    in.next(file.shards);
    if (file.shards < 1 || file.shards > max_shard_count || file.shard < 1 || file.shard > file.shards) {
        error = formatted("shard %llu of %llu: not a shard number from 1 to a count of at most %llu",
                          static_cast<unsigned long long>(file.shard), static_cast<unsigned long long>(file.shards),
                          static_cast<unsigned long long>(max_shard_count));
        return false;
    }
    const struct {
        const char *name;
        std::uint64_t limit;
        std::vector<std::uint64_t> *into;
    } parts[] = {{"parameters", max_shard_parameters, &file.parameters},
                 {"information", max_shard_parameters, &file.information},
                 {"sums", max_shard_words, &file.words}};
    for (const auto &part : parts) {
        // An earlier part can use up the bytes: with 40 bytes here and P = 2, the two parameters
        // end the data and the next count is not there.
        if (!in.next(count)) {
            error = formatted("truncated before the count of its %s", part.name);
            return false;
        }
        if (count > part.limit) {
            error = formatted("%llu %s: more than the %llu a shard file holds", static_cast<unsigned long long>(count),
                              part.name, static_cast<unsigned long long>(part.limit));
            return false;
        }
        if (!in.words(count, *part.into)) {
            error =
                formatted("truncated: fewer words than its %llu %s", static_cast<unsigned long long>(count), part.name);
            return false;
        }
    }
    // The checksum covers surplus bytes as well and so cannot reveal them; this comparison does.
    if (in.at() != bytes.size() - magic.size() - kind_bytes - 8) {
        error = formatted("%zu bytes more than its fields", bytes.size() - magic.size() - kind_bytes - 8 - in.at());
        return false;
    }
    return true;
}

} // namespace lanemix::support
