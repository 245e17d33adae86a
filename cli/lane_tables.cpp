/*
 * Keeps the computed facts about a lane's S-box in a file, so that a later run can read them
 * rather than work them out again. lane_tables drives it: it tries the file in the directory the
 * environment names, and where that can't be read or is refused it computes the facts and tries to
 * store them for next time. The format is a magic line, untagged fields and a checksum, so the
 * encoder and decoder must handle the same fields in the same order. A decoded table is also
 * compared with a few freshly computed rows before it is used. Trouble with the file costs time
 * but doesn't stop the run.
 */
#include "cli/lane_tables.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/input.h"
#include "support/options.h"
#include "support/output.h"

namespace lanemix::cli {

namespace {

using analysis::lane_best;
using analysis::lane_pair;
using analysis::lane_sbox;
using analysis::lane_sbox_facts;

// The decoder compares this text exactly, so it also serves as the format's version. A change of
// layout needs a new text, or old files would still pass the checksum and be read under the wrong
// layout.
constexpr std::string_view magic = "lanemix lane tables 1\n";

// FNV-1a: not a defence against a forger (whoever can write the directory
// can write the program's input), only against a file cut short or changed
// by accident.
std::uint64_t checksum(std::string_view bytes)
{
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (const char c : bytes) {
        // The cast matters where char is signed: a byte of 0x80 or more would be sign-extended and
        // flip the upper bits too, making the sum depend on the platform.
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
    }
    return hash;
}

// Appends numbers low byte first, whatever the machine's own order, so 0x01020304 becomes 04 03 02
// 01. Lists are preceded by their length in 32 bits.
class writer {
  public:
    void u8(std::uint32_t v) { bytes_.push_back(static_cast<char>(v & 0xFF)); }
    void u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i) {
            u8(v >> (8 * i));
        }
    }
    void u64(std::uint64_t v)
    {
        u32(static_cast<std::uint32_t>(v));
        u32(static_cast<std::uint32_t>(v >> 32));
    }
    void pairs(const std::vector<lane_pair> &list)
    {
        u32(static_cast<std::uint32_t>(list.size()));
        for (const lane_pair &p : list) {
            u32(p.input);
            u32(p.output);
        }
    }
    void bests(const std::vector<lane_best> &list)
    {
        u32(static_cast<std::uint32_t>(list.size()));
        for (const lane_best &b : list) {
            u32(b.count);
            u32(b.partner);
        }
    }
    // Gives out the buffer itself, which lets the encoder start it with the magic line, hash it
    // and finally move it out.
    std::string &bytes() { return bytes_; }

  private:
    std::string bytes_;
};

// Reads what writer wrote; any read past the end, or a count larger than
// `limit`, fails it for good.
class reader {
  public:
    // Only a view is kept, so the bytes must outlive the reader.
    reader(std::string_view bytes, std::uint32_t limit) : bytes_(bytes), limit_(limit) {}
    std::uint32_t u8()
    {
        // A failed read gives 0 and leaves the position alone, so callers can parse straight
        // through and ask ok() once at the end.
        if (at_ >= bytes_.size()) {
            ok_ = false;
            return 0;
        }
        return static_cast<unsigned char>(bytes_[at_++]);
    }
    std::uint32_t u32()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v |= u8() << (8 * i);
        }
        return v;
    }
    std::uint64_t u64()
    {
        const std::uint64_t low = u32();
        return low | (std::uint64_t{u32()} << 32);
    }
    std::uint32_t count()
    {
        const std::uint32_t n = u32();
        // The length is checked before the list is allocated, so a damaged one can't ask for
        // gigabytes. The 0 returned makes the list empty.
        if (n > limit_) {
            ok_ = false;
            return 0;
        }
        return n;
    }
    std::vector<lane_pair> pairs()
    {
        std::vector<lane_pair> list(count());
        for (lane_pair &p : list) {
            p.input = u32();
            p.output = u32();
        }
        return list;
    }
    std::vector<lane_best> bests()
    {
        std::vector<lane_best> list(count());
        for (lane_best &b : list) {
            b.count = u32();
            b.partner = u32();
        }
        return list;
    }
    [[nodiscard]] bool ok() const { return ok_; }
    [[nodiscard]] bool at_end() const { return at_ == bytes_.size(); }

  private:
    std::string_view bytes_;
    std::uint32_t limit_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// The strict comparison keeps the lowest partner on a tie: counts of 0, 4, 2, 4 give count 4 at
// partner 1. The stored bests must follow the same rule, or rows_agree would refuse a good file.
lane_best best_of(const std::vector<std::uint32_t> &counts)
{
    lane_best best;
    for (std::uint32_t partner = 0; partner < counts.size(); ++partner) {
        if (counts[partner] > best.count) {
            best = {counts[partner], partner};
        }
    }
    return best;
}

bool same(const lane_best &x, const lane_best &y)
{
    return x.count == y.count && x.partner == y.partner;
}

// A few rows of the difference table and columns of the linear one,
// computed afresh, against the file: the single bits, the top value and
// eight values the checksum picks.
bool rows_agree(const lane_sbox_facts &facts, std::uint64_t seed)
{
    const lane_sbox &sbox = facts.sbox;
    std::vector<std::uint32_t> values{sbox.mask()};
    for (int i = 0; i < sbox.bits; ++i) {
        values.push_back(1U << i);
    }
    for (int i = 0; i < 8; ++i) {
        // A linear congruential step modulo 2^64. The value is taken from the high bits because
        // the low ones of such a generator repeat after short periods.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        values.push_back(static_cast<std::uint32_t>(seed >> 33) & sbox.mask());
    }
    std::vector<std::uint32_t> counts;
    std::vector<std::int32_t> correlations;
    std::vector<std::uint32_t> magnitudes;
    for (const std::uint32_t v : values) {
        analysis::ddt_row(sbox, v, counts);
        // The index stays inside the list because the decoder checks the lists' lengths before it
        // calls this.
        if (!same(best_of(counts), facts.ddt_row_best[v])) {
            return false;
        }
        analysis::lat_column(sbox, v, correlations);
        magnitudes.assign(correlations.size(), 0);
        for (std::size_t a = 0; a < correlations.size(); ++a) {
            // The stored best is compared by magnitude, so a strong negative correlation counts as
            // much as a positive one.
            magnitudes[a] = static_cast<std::uint32_t>(std::abs(correlations[a]));
        }
        if (!same(best_of(magnitudes), facts.lat_column_best[v])) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string encode_lane_tables(const lane_sbox_facts &facts)
{
    writer w;
    w.bytes() = magic;
    w.u32(facts.sbox.multiplier);
    w.u8(static_cast<std::uint32_t>(facts.sbox.bits));
    w.pairs(facts.probability_one);
    w.u32(facts.uniformity);
    // A single pair is written as a list of one, which is why the decoder insists on a length of
    // exactly 1.
    w.pairs({facts.uniformity_at});
    w.u64(facts.uniformity_pairs);
    w.u32(static_cast<std::uint32_t>(facts.differential_single_bit.size()));
    for (const auto &d : facts.differential_single_bit) {
        w.u32(d.input);
        w.u32(d.output);
        w.u32(d.count);
    }
    w.pairs(facts.correlation_one);
    w.u32(facts.linearity);
    w.pairs({facts.linearity_at});
    w.u64(facts.linearity_pairs);
    w.u32(static_cast<std::uint32_t>(facts.linear_single_bit.size()));
    for (const auto &l : facts.linear_single_bit) {
        w.u32(l.output);
        w.u32(l.input);
        // The signed value travels as its 32-bit two's complement pattern, and the decoder's cast
        // turns it back.
        w.u32(static_cast<std::uint32_t>(l.value));
    }
    w.u32(static_cast<std::uint32_t>(facts.degree.size()));
    for (const int d : facts.degree) {
        w.u32(static_cast<std::uint32_t>(d));
    }
    w.bests(facts.ddt_row_best);
    w.bests(facts.ddt_column_best);
    w.bests(facts.lat_row_best);
    w.bests(facts.lat_column_best);
    // The hash is worked out before u64 appends anything, so it covers the magic line and all
    // fields but not itself.
    w.u64(checksum(w.bytes()));
    // bytes() returns a reference, so without the move the whole buffer would be copied.
    return std::move(w.bytes());
}

std::optional<lane_sbox_facts> decode_lane_tables(std::string_view bytes, const lane_sbox &sbox)
{
    // The length test comes first so that taking 8 bytes off for the checksum can't wrap round.
    if (bytes.size() < magic.size() + 8 || bytes.substr(0, magic.size()) != magic) {
        return std::nullopt;
    }
    const std::string_view body = bytes.substr(0, bytes.size() - 8);
    reader r(bytes.substr(body.size()), 0);
    if (r.u64() != checksum(body)) {
        return std::nullopt;
    }
    const std::uint32_t size = sbox.size();
    // The longest list accepted is twice the S-box's size: 131072 entries for a size of 65536.
    reader in(body.substr(magic.size()), size * std::uint32_t{2});
    lane_sbox_facts facts;
    facts.sbox.multiplier = static_cast<std::uint16_t>(in.u32());
    facts.sbox.bits = static_cast<int>(in.u8());
    // A file for another multiplier or width is refused here, before its lists are read.
    if (facts.sbox.multiplier != sbox.multiplier || facts.sbox.bits != sbox.bits) {
        return std::nullopt;
    }
    facts.probability_one = in.pairs();
    facts.uniformity = in.u32();
    const auto uniformity_at = in.pairs();
    facts.uniformity_pairs = in.u64();
    facts.differential_single_bit.resize(in.count());
    for (auto &d : facts.differential_single_bit) {
        d.input = in.u32();
        d.output = in.u32();
        d.count = in.u32();
    }
    facts.correlation_one = in.pairs();
    facts.linearity = in.u32();
    const auto linearity_at = in.pairs();
    facts.linearity_pairs = in.u64();
    facts.linear_single_bit.resize(in.count());
    for (auto &l : facts.linear_single_bit) {
        l.output = in.u32();
        l.input = in.u32();
        l.value = static_cast<std::int32_t>(in.u32());
    }
    facts.degree.resize(in.count());
    for (int &d : facts.degree) {
        d = static_cast<int>(in.u32());
    }
    facts.ddt_row_best = in.bests();
    facts.ddt_column_best = in.bests();
    facts.lat_row_best = in.bests();
    facts.lat_column_best = in.bests();
    const auto bits = static_cast<std::size_t>(sbox.bits);
    // All reads are judged at once. This must come before the front() calls and rows_agree, which
    // rely on these lengths, and at_end() refuses a body with bytes left over.
    if (!in.ok() || !in.at_end() || uniformity_at.size() != 1 || linearity_at.size() != 1 ||
        facts.differential_single_bit.size() != bits || facts.linear_single_bit.size() != bits ||
        facts.degree.size() != bits || facts.ddt_row_best.size() != size || facts.ddt_column_best.size() != size ||
        facts.lat_row_best.size() != size || facts.lat_column_best.size() != size) {
        return std::nullopt;
    }
    for (const auto *list :
         {&facts.ddt_row_best, &facts.ddt_column_best, &facts.lat_row_best, &facts.lat_column_best}) {
        for (const lane_best &b : *list) {
            // A count may equal the size, when every input agrees, but a partner is an index and
            // has to stay below it.
            if (b.count > size || b.partner >= size) {
                return std::nullopt;
            }
        }
    }
    facts.uniformity_at = uniformity_at.front();
    facts.linearity_at = linearity_at.front();
    // The seed comes from the contents, so the same file has the same rows checked each time.
    if (!rows_agree(facts, checksum(body))) {
        return std::nullopt;
    }
    return facts;
}

std::string lane_tables_path(const std::string &directory, const lane_sbox &sbox)
{
    // Multiplier and width are both in the name, so different S-boxes keep separate files:
    // multiplier 3 at 16 bits gives /lane-0003-16.tables.
    char name[48];
    (void)std::snprintf(name, sizeof name, "/lane-%04x-%d.tables", sbox.multiplier, sbox.bits);
    return directory + name;
}

// Returns the facts whether or not a file could be used. read_from, if given, is set only when
// they came from a file, so the caller has to clear it beforehand.
lane_sbox_facts lane_tables(const char *program, const lane_sbox &sbox, unsigned threads,
                            const analysis::progress_function &progress, std::string *read_from)
{
    const char *variable = std::getenv("LANEMIX_LANE_TABLES");
    // An unset variable and an empty one are treated alike: compute, and touch no file.
    const std::string directory = variable == nullptr ? "" : variable;
    if (directory.empty()) {
        return analysis::compute_lane_sbox_facts(sbox, threads, progress);
    }
    const std::string path = lane_tables_path(directory, sbox);
    std::string bytes;
    // The read is capped at 64 MiB. Its error is dropped because a missing file is the normal
    // first run, and a refused one is simply computed again and replaced.
    if (std::string ignored; support::read_input(path, bytes, ignored, std::size_t{64} << 20)) {
        if (auto facts = decode_lane_tables(bytes, sbox)) {
            facts->threads_used = std::max(1U, threads); // none were started
            if (read_from != nullptr) {
                *read_from = path;
            }
            return *std::move(facts);
        }
    }
    lane_sbox_facts facts = analysis::compute_lane_sbox_facts(sbox, threads, progress);
    // A temporary beside the file, renamed over it when whole: runs at
    // once each write their own, and a reader sees one whole file or none.
    std::string temporary = path + ".XXXXXX";
    // mkstemp creates a new file and writes its name over the X's, hence the writable data().
    const int fd = mkstemp(temporary.data());
    const std::string content = encode_lane_tables(facts);
    int error = fd < 0 ? errno : support::write_all(fd, content.data(), content.size());
    if (fd >= 0) {
        // The file is closed even after a failed write. Since close can itself report a write
        // error, it counts too, but only if there was no earlier one to keep.
        if (close(fd) != 0 && error == 0) {
            error = errno;
        }
        // The rename waits until the write and the close have both succeeded, so a partial file
        // doesn't take the real name.
        if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) {
            error = errno;
        }
        if (error != 0) {
            unlink(temporary.c_str());
        }
    }
    if (error != 0) {
        support::error_line(program, "LANEMIX_LANE_TABLES: cannot keep the lane tables in %s (%s); they were computed",
                            support::shown(path).c_str(), std::strerror(error));
    }
    return facts;
}

} // namespace lanemix::cli
