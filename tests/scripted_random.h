// A scripted random source: tests say which values the bench draws, and see
// how many it drew.
#ifndef LANEMIX_TESTS_SCRIPTED_RANDOM_H
#define LANEMIX_TESTS_SCRIPTED_RANDOM_H

#include <cstddef>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bench/random_source.h"

inline std::vector<int> scripted_values;
inline std::size_t scripted_drawn = 0;

// Throws when the code draws more values than the script holds.
inline int scripted_rand()
{
    return scripted_values.at(scripted_drawn++);
}

class ScriptedRandom : public testing::Test {
  protected:
    void SetUp() override { random_source = scripted_rand; }
    void TearDown() override { random_source = lcg_rand; }

    static void script(std::vector<int> values)
    {
        scripted_values = std::move(values);
        scripted_drawn = 0;
    }
    static std::size_t drawn() { return scripted_drawn; }
};

#endif
