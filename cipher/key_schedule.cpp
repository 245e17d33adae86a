// The key schedule, shared by initkey() and the many-block interface.
#include <bit>
#include <cstdint>

#include "cipher/blocks.h"
#include "cipher/byte_order.h"

namespace lanemix {

namespace {

// One step: the halves turn a nibble each, in opposite directions, so they
// meet a byte further on every step.
inline std::uint64_t schedule_step(std::uint64_t &first, std::uint64_t &second)
{
    first = std::rotr(first, 4);
    second = std::rotl(second, 4);
    return first ^ second;
}

} // namespace

// Straight-line: no branch, lookup or address depends on the key.
key_schedule schedule_key(const unsigned char key[16])
{
    std::uint64_t first = load_le64(key);
    std::uint64_t second = load_le64(key + 8);
    key_schedule schedule{};
    schedule.subkey[0] = first ^ second;
    schedule.subkey[1] = schedule_step(first, second);
    schedule.subkey[2] = schedule_step(first, second);
    schedule.subkey[3] = schedule_step(first, second);
    schedule.subkey[4] = schedule_step(first, second);
    schedule.subkey[5] = schedule_step(first, second);
    schedule.subkey[6] = schedule_step(first, second);
    schedule.subkey[7] = schedule_step(first, second);
    schedule.subkey[8] = schedule_step(first, second);
    schedule.subkey[9] = schedule_step(first, second);
    schedule.subkey[10] = schedule_step(first, second);
    schedule.subkey[11] = schedule_step(first, second);
    schedule.subkey[12] = schedule_step(first, second);
    schedule.subkey[13] = schedule_step(first, second);
    schedule.subkey[14] = schedule_step(first, second);
    schedule.subkey[15] = schedule_step(first, second);
    schedule.subkey[16] = schedule_step(first, second);
    return schedule;
}

} // namespace lanemix
