// The renderings of lanemix symmetry: the text report, JSON and the SVG heat
// strip of the rotational agreement.
#include "cli/symmetry_render.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "analysis/diffusion/avalanche.h"
#include "support/format.h"
#include "support/json_describe.h"
#include "support/output.h"
#include "support/svg.h"

namespace lanemix::cli {

using namespace support;

namespace {

using namespace analysis;

std::string schedule_words(const symmetry_config &config)
{
    return config.variant.schedule_kind == key_schedule_kind::standard ? "" : " --key-schedule constants";
}

std::string header(const symmetry_result &result, unsigned threads)
{
    const symmetry_config &config = result.config;
    const cipher_variant &variant = config.variant;
    std::string text = formatted("Symmetries of multiplier 0x%04X, rotation %d, %d round%s, key schedule %s: %" PRIu64
                                 " samples (%" PRIu64 " keys), seed 0x%016" PRIX64 ", %u thread%s\n",
                                 variant.multiplier, variant.rotation, variant.rounds, variant.rounds == 1 ? "" : "s",
                                 key_schedule_name(variant.schedule_kind), config.samples, result.groups, config.seed,
                                 threads, threads == 1 ? "" : "s");
    text += formatted("Repeat with: lanemix symmetry --multiplier 0x%04X --rounds %d --rotation %d%s --samples %" PRIu64
                      " --seed 0x%016" PRIX64 "\n\n",
                      variant.multiplier, variant.rounds, variant.rotation, schedule_words(config).c_str(),
                      config.samples, config.seed);
    return text;
}

std::string rotational_text(const symmetry_result &result)
{
    const symmetry_config &config = result.config;
    const int rounds = config.variant.rounds;
    std::string text = formatted(
        "Rotational related keys: K' = both key halves rotated right by t, P' = P rotated right by t.\n"
        "Per round, the samples with E_K'(P') = rot_t(E_K(P)) exactly (ideal: none) and the share of agreeing\n"
        "bits (ideal: 0.5; p corrected for 63 x %d tests, biased below %g). The rotations grouped by verdict:\n",
        rounds, pass_level);
    // Keyed by (verdict, through round), strongest first.
    std::map<std::pair<int, int>, std::vector<int>, std::greater<>> groups;
    for (const rotational_relation &relation : result.rotational) {
        groups[{static_cast<int>(relation.verdict), relation.through_round}].push_back(relation.t);
    }
    for (const auto &[key, members] : groups) {
        const auto verdict = static_cast<rotational_verdict>(key.first);
        double low = 1;
        double high = 0;
        std::uint64_t exact_low = config.samples;
        std::uint64_t exact_high = 0;
        for (const int t : members) {
            const rotational_relation &relation = result.rotational[static_cast<std::size_t>(t - 1)];
            low = std::min(low, rotational_agreement(relation, 0, config.samples));
            high = std::max(high, rotational_agreement(relation, 0, config.samples));
            exact_low = std::min(exact_low, relation.exact[0]);
            exact_high = std::max(exact_high, relation.exact[0]);
        }
        std::string what = verdict == rotational_verdict::certain
                               ? formatted("holds with certainty through round %d", key.second)
                           : verdict == rotational_verdict::biased ? formatted("biased up to round %d", key.second)
                                                                   : std::string("none");
        text += formatted("  %-38s t = %s\n", what.c_str(), number_list(members).c_str());
        const auto range = [](const std::string &from, const std::string &to) {
            return from == to ? from : formatted("%s-%s", from.c_str(), to.c_str());
        };
        text += formatted("  %-38s round 1: exact %s of %" PRIu64 ", agreement %s\n", "",
                          range(std::to_string(exact_low), std::to_string(exact_high)).c_str(), config.samples,
                          range(formatted("%.4f", low), formatted("%.4f", high)).c_str());
    }
    return text + "\n";
}

std::string weak_key_text(const symmetry_result &result)
{
    std::string text = formatted("Weak keys: the keys whose two halves are both fixed by rot_t (halves of period\n"
                                 "gcd(t, 64): 2^(2 gcd(t, 64)) keys), each class sampled with %" PRIu64
                                 " keys of %" PRIu64 " plaintexts;\n"
                                 "does E_K(rot_t P) = rot_t(E_K(P)) for every plaintext?\n",
                                 result.groups, plaintexts_per_check);
    std::map<std::pair<int, std::uint64_t>, std::vector<int>, std::greater<>> groups;
    for (const weak_key_class &weak : result.weak_keys) {
        groups[{weak.log2_keys, weak.held}].push_back(weak.t);
    }
    for (const auto &[key, members] : groups) {
        text += formatted("  2^%-2d keys each, commutes for %3" PRIu64 " of %" PRIu64 " keys: t = %s\n", key.first,
                          key.second, result.groups, number_list(members).c_str());
    }
    return text + "\n";
}

// Words wrapped at 100 columns.
std::string wrapped(const std::string &words, const char *indent)
{
    std::string text;
    std::string line = indent;
    std::size_t at = 0;
    while (at < words.size()) {
        const std::size_t end = std::min(words.find(' ', at), words.size());
        const std::string word = words.substr(at, end - at);
        if (line.size() + word.size() + 1 > 100 && line.size() > std::strlen(indent)) {
            text += line + "\n";
            line = indent;
        }
        line += (line.size() > std::strlen(indent) ? " " : "") + word;
        at = end + 1;
    }
    return text + line + "\n";
}

std::string held_cell(const round_key_relation *relation)
{
    if (relation == nullptr) {
        return "-";
    }
    const std::string size = relation->log2_keys == 128 ? std::string("all") : formatted("2^%d", relation->log2_keys);
    if (!relation->implies) {
        return size + " unused";
    }
    return size + formatted(" %" PRIu64 "/%" PRIu64, relation->held, relation->checked);
}

std::string relation_text(const symmetry_result &result)
{
    const relation_search &search = result.search;
    const int rounds = result.config.variant.rounds;
    std::string text = "Round-key relations, found exactly by linear algebra over the 128 key bits (every pair\n"
                       "s, t of each kind), then each implication evaluated on both sides for sampled keys\n"
                       "(held/checked keys, 8 plaintexts each):\n";
    if (!search.affine) {
        return text + "  not searched: the schedule is not affine over GF(2)\n\n";
    }
    for (const round_key_relation &relation : search.relations) {
        if (relation.kind == relation_kind::equivalent) {
            text += wrapped(formatted("Equivalent keys: %s; held %" PRIu64 "/%" PRIu64,
                                      relation_implication(relation, rounds).c_str(), relation.held, relation.checked),
                            "  ");
        }
    }
    if (search.log2_equivalent == 0) {
        text += "  Equivalent keys: none (every key bit reaches a subkey)\n";
    }
    constexpr int rotations[] = {0, 16, 32, 48};
    const auto table = [&](relation_kind kind, int first_shift, int last_shift) {
        std::string rows;
        for (int s = first_shift; s <= last_shift; ++s) {
            std::string row = formatted("  %5d", s);
            bool any = false;
            for (const int t : rotations) {
                const auto found = std::find_if(
                    search.relations.begin(), search.relations.end(), [&](const round_key_relation &relation) {
                        return relation.kind == kind && relation.shift == s && relation.rotation == t;
                    });
                const round_key_relation *relation = found == search.relations.end() ? nullptr : &*found;
                any = any || relation != nullptr;
                row += formatted("  %-18s", held_cell(relation).c_str());
            }
            if (any) {
                rows += row.substr(0, row.find_last_not_of(' ') + 1) + "\n";
            }
        }
        return rows;
    };
    const std::string columns =
        formatted("  %5s  %-18s  %-18s  %-18s  %s\n", "s", "t = 0", "t = 16", "t = 32", "t = 48");
    std::string periodic = table(relation_kind::periodic, 1, 16);
    text +=
        std::string("  Periodic subkeys, one key: subkey[i+s] = rot_t(subkey[i]) for i = 0..16-s. Keys for which it\n"
                    "  holds (all, or a class of 2^k; the keys whose subkeys are all zero, if any, left out), then\n"
                    "  E_K = rot_(t m) . H_q . (rot_(64-t) . H_s)^m . X_k0 with m = R div s, q = R mod s checked:\n");
    if (periodic.empty()) {
        text += "    none, for any key and any rotation by whole lanes\n";
    } else {
        text += columns + periodic;
    }
    for (const round_key_relation &relation : search.relations) {
        if (relation.kind == relation_kind::periodic && relation.log2_keys == 128 && relation.implies) {
            text += wrapped(formatted("every key, s = %d, t = %d: %s", relation.shift, relation.rotation,
                                      relation_implication(relation, rounds).c_str()),
                            "    ");
        }
    }
    text += formatted("    subkey relations by other rotations, which imply nothing through the lane multiply: %d\n",
                      search.periodic_without_consequence);
    std::string slides = table(relation_kind::slide, 0, 15);
    text += "  Slides, related key: subkey'[i] = rot_t(subkey[i+s]) for i = 0..16-s, for every key K and a\n"
            "  K' linear in K; then E_K'(rot_t(E^s_K(P) xor k_s)) = rot_t(T(E_K(P))) checked (T: s more rounds):\n";
    if (slides.empty()) {
        text += formatted("    none for every key; key pairs (K, K') with such subkeys at all: %s\n",
                          search.slides_for_some_keys == 0
                              ? "none (no solution)"
                              : formatted("%d of the 63 (s, t)", search.slides_for_some_keys).c_str());
    } else {
        text += columns + slides;
    }
    return text + "\n";
}

// Red above an agreement of 1/2, blue below, on a square-root scale, so that
// small biases show.
std::string share_colour(double share)
{
    const double level = std::sqrt(std::min(1.0, std::fabs(share - 0.5) * 2));
    const int fade = std::clamp(static_cast<int>(std::lround(235 * (1 - level))), 0, 235);
    return share >= 0.5 ? formatted("#ff%02x%02x", fade, fade) : formatted("#%02x%02xff", fade, fade);
}

} // namespace

std::string symmetry_text(const symmetry_result &result, unsigned threads)
{
    return header(result, threads) + rotational_text(result) + weak_key_text(result) + relation_text(result) +
           "Verdict:\n" + wrapped(symmetry_verdict(result), "  ");
}

std::string symmetry_json(const symmetry_result &result)
{
    return described_json(result);
}

// The heat strip: a row per t, a column per round; white where the agreement
// is not significant, certain cells black.
std::string symmetry_svg(const symmetry_result &result)
{
    const symmetry_config &config = result.config;
    const int rounds = config.variant.rounds;
    constexpr double cell_width = 22;
    constexpr double cell_height = 9;
    constexpr double left = 60;
    constexpr double top = 78;
    const double strip_width = cell_width * rounds;
    const double strip_height = cell_height * 63;
    const double legend_x = left + strip_width + 150;
    const double width = std::max(legend_x + 250, 680.0); // room for the title
    const double height = top + strip_height + 50;
    std::string svg = svg_begin(width, height);
    const cipher_variant &variant = config.variant;
    svg += svg_text(left, 22,
                    formatted("Rotational related keys: multiplier 0x%04X, rotation %d, key schedule %s",
                              variant.multiplier, variant.rotation, key_schedule_name(variant.schedule_kind)),
                    "font-size=\"14\" font-weight=\"bold\"");
    svg += svg_text(left, 40,
                    formatted("share of bits where E_K'(rot_t P) agrees with rot_t(E_K(P)), %" PRIu64
                              " samples, seed 0x%016" PRIX64,
                              config.samples, config.seed),
                    "font-size=\"11\" fill=\"#333\"");
    svg += svg_text(left + strip_width / 2, top - 20, "round", "text-anchor=\"middle\" font-size=\"11\"");
    svg += svg_text(left - 34, top - 6, "t", "font-size=\"11\"");
    svg += svg_group("shape-rendering=\"crispEdges\"");
    for (int round = 1; round <= rounds; ++round) {
        svg += svg_text(left + cell_width * (round - 0.5), top - 6, formatted("%d", round),
                        "text-anchor=\"middle\" font-size=\"9\" fill=\"#555\"");
    }
    for (const rotational_relation &relation : result.rotational) {
        const double y = top + cell_height * (relation.t - 1);
        if (relation.t % 4 == 0 || relation.verdict == rotational_verdict::certain) {
            svg += svg_text(left - 6, y + cell_height - 1, formatted("%d", relation.t),
                            relation.verdict == rotational_verdict::certain
                                ? "text-anchor=\"end\" font-size=\"9\" font-weight=\"bold\""
                                : "text-anchor=\"end\" font-size=\"8\" fill=\"#555\"");
        }
        for (int round = 1; round <= rounds; ++round) {
            const auto at = static_cast<std::size_t>(round - 1);
            const double share = rotational_agreement(relation, at, config.samples);
            const std::string fill = relation.exact[at] == config.samples ? std::string("#000000")
                                     : relation.p[at] < pass_level        ? share_colour(share)
                                                                          : std::string("#ffffff");
            svg += svg_rect(left + cell_width * (round - 1), y, cell_width, cell_height, "fill=\"" + fill + "\"");
        }
        if (relation.verdict == rotational_verdict::certain) {
            svg += svg_text(left + strip_width + 4, y + cell_height - 1,
                            formatted("certain through round %d", relation.through_round),
                            "font-size=\"9\" font-weight=\"bold\"");
        }
    }
    svg += svg_rect(left, top, strip_width, strip_height, "fill=\"none\" stroke=\"#888\"");
    svg += svg_group_end();
    // The legend: the colour of a few shares.
    double y = top + 130;
    svg += svg_text(legend_x, y - 14, "agreement", "font-size=\"11\"");
    for (const double share : {1.0, 0.75, 0.6, 0.52, 0.505, 0.5, 0.48}) {
        const std::string fill = share == 1.0 ? std::string("#000000") : share_colour(share);
        svg += svg_rect(legend_x, y, 18, 10, "fill=\"" + fill + "\" stroke=\"#888\"");
        svg += svg_text(legend_x + 24, y + 9,
                        share == 1.0   ? std::string("1: exact in every sample")
                        : share == 0.5 ? std::string("0.5, or p >= 0.001")
                                       : formatted("%.3f", share),
                        "font-size=\"10\"");
        y += 16;
    }
    const symmetry_findings found = gather_findings(result);
    y += 14;
    svg += svg_text(legend_x, y,
                    found.certain.empty() ? std::string("no certain relation")
                                          : "certain: t = " + number_list(found.certain),
                    "font-size=\"11\" font-weight=\"bold\"");
    svg += svg_text(legend_x, y + 16,
                    found.longest_bias > 0 ? formatted("others biased up to round %d", found.longest_bias)
                                           : std::string("others unbiased"),
                    "font-size=\"11\"");
    svg += svg_text(legend_x, y + 32,
                    found.commuting_weak.empty() ? std::string("no weak keys commute")
                                                 : "weak keys commute: t = " + number_list(found.commuting_weak),
                    "font-size=\"11\"");
    return svg + "</svg>\n";
}

} // namespace lanemix::cli
