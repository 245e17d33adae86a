// The compiled part of the lanemix Python module: the cipher on buffers and
// the analyses, each run without the GIL. The package lanemix (beside this
// module) checks the parameters, documents them and wraps the results in
// dataclasses; here the results are dicts of plain values and numpy arrays.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "analysis/attack/attack.h"
#include "analysis/attack/attack_report.h"
#include "analysis/attack/kinds.h"
#include "analysis/characteristics/trail_scan.h"
#include "analysis/characteristics/trails.h"
#include "analysis/characteristics/trails_report.h"
#include "analysis/common/parallel.h"
#include "analysis/common/sample_source.h"
#include "analysis/component/lane_sbox.h"
#include "analysis/differentials/differentials.h"
#include "analysis/differentials/differentials_report.h"
#include "analysis/diffusion/avalanche.h"
#include "analysis/integral/integral.h"
#include "analysis/integral/integral_report.h"
#include "analysis/report/evaluation.h"
#include "analysis/symmetry/symmetry.h"
#include "cipher/blocks.h"
#include "cipher/blocks_variant.h"
#include "cipher/multiplier.h"
#include "cli/analyze_render.h"
#include "cli/attack_render.h"
#include "cli/component_render.h"
#include "cli/differentials_report.h"
#include "cli/integral_render.h"
#include "cli/report_render.h"
#include "cli/symmetry_render.h"
#include "cli/trails_render.h"
#include "python/bound_reports.h"
#include "support/defaults.h"
#include "support/option_table.h"
#include "support/options.h"
#include "support/parameter_checks.h"
#include "support/ranges.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

using namespace lanemix;
using namespace lanemix::analysis;

// Thrown from a progress callback when Python has a signal pending (Ctrl-C):
// the analysis stops taking chunks and unwinds; the Python exception that
// PyErr_CheckSignals() set is raised once the GIL is back.
struct interrupted {};

// Called from code that has released the GIL, so it takes the GIL back for the query and gives it
// up again on return or throw. Python runs signal handlers on its main thread alone; on another
// thread PyErr_CheckSignals() returns 0. The exception it sets belongs to the calling thread's
// state, so the throw has to unwind on the thread that came in from Python.
void check_signals()
{
    const py::gil_scoped_acquire gil;
    // Nonzero means that a Python handler ran and raised. The exception, KeyboardInterrupt for the
    // default Ctrl-C handler, stays set and is left alone here; `interrupted` carries nothing
    // itself.
    if (PyErr_CheckSignals() != 0) {
        throw interrupted{};
    }
}

// Runs `work` without the GIL; an interruption becomes the pending Python
// exception.
template <class Work> auto without_gil(const Work &work)
{
    // The try block encloses the release object, so unwinding destroys that object and takes the
    // GIL back before the handler below runs. The handler needs the GIL to touch the pending
    // exception.
    try {
        const py::gil_scoped_release release;
        // The result is built before `release` is destroyed, that is, still without the GIL.
        // `work` must therefore return plain C++ values and create no Python object; the
        // conversion to Python happens after this function has returned.
        return work();
    } catch (const interrupted &) {
        // The constructor fetches the error that PyErr_CheckSignals() left set, so throwing this
        // is valid just where such an error is pending. Other C++ exceptions from `work` pass
        // through unchanged.
        throw py::error_already_set();
    }
}

// ---- The parameters, checked by the program's parsers and ranges

// A parameter's text as the program would see it: a str as given, an int
// in decimal (a negative one is then no number, as "-1" is not); anything
// else, bool among it, as Python prints it, which no parser takes.
std::string parameter_text(const py::handle &value)
{
    if (py::isinstance<py::str>(value)) {
        return value.cast<std::string>();
    }
    // Python's own conversion gives the decimal digits of an int of any size, so a number beyond
    // 64 bits reaches the parser as text instead of failing in a C++ cast.
    return py::str(value).cast<std::string>();
}

bool parseable(const py::handle &value)
{
    // In Python bool is a subclass of int, so True would pass the int test without the last
    // condition. A numpy integer is not a subclass of int and is refused as well, although it
    // prints as plain digits.
    return py::isinstance<py::str>(value) || (py::isinstance<py::int_>(value) && !py::isinstance<py::bool_>(value));
}

// The number of `name` in `range`, with the message option_number() prints,
// naming the Python parameter.
std::uint64_t number_in(const std::string &name, const py::handle &value, support::number_range range)
{
    // The text is made even for a value of the wrong type, because the error message quotes it.
    const std::string text = parameter_text(value);
    std::uint64_t parsed = 0;
    // The type is tested before the parser is asked. A Decimal that prints as "16" would otherwise
    // be accepted because of its digits; here it becomes malformed and gets the same message as
    // unreadable text.
    const auto status = parseable(value) ? support::parse_number(text, range.min, range.max, parsed)
                                         : support::number_status::malformed;
    if (status == support::number_status::malformed) {
        // pybind11 turns std::invalid_argument into Python's ValueError, so the checks here throw
        // that type for a bad value.
        throw std::invalid_argument(name + ": '" + support::shown(text) +
                                    "' is not a number (decimal, or hex after 0x)");
    }
    if (status == support::number_status::out_of_range) {
        throw std::invalid_argument(name + ": '" + support::shown(text) + "' is out of range " +
                                    std::to_string(range.min) + ".." + std::to_string(range.max));
    }
    return parsed;
}

// The range of each numeric parameter, by its Python name.
support::number_range range_of(const std::string &name)
{
    using namespace lanemix::support;
    // Built once, on the first call, and searched in order. A numeric parameter that goes through
    // check_number() needs a row here under its Python spelling; forgetting the row shows up as
    // the logic_error below, not as a missing check.
    static const std::pair<const char *, number_range> ranges[] = {
        {"rounds", rounds_range},
        {"multiplier", multiplier_range},
        {"rotation", rotation_range},
        {"samples", {1, max_samples}},
        {"symmetry_samples", {1, max_symmetry_samples}},
        {"seed", {0, ~std::uint64_t{0}}},
        {"threads", {1, max_threads}},
        {"time_limit", seconds_range},
        {"trail_time_limit", seconds_range},
        {"trails", seconds_range},
        {"input", difference_range},
        {"output", difference_range},
        {"cut", cut_range},
        {"states", states_range},
        {"paths", paths_range},
        {"keys", keys_range},
        {"factor", factor_range},
        {"budget", budget_range},
        {"hulls", hulls_range},
        {"trials", trials_range},
        {"margin", margin_range},
        {"max_dimension", {1, static_cast<std::uint64_t>(max_search_dimension)}},
        {"a", {0, 0xFFFF}},
        {"b", {0, 0xFFFF}},
    };
    for (const auto &[known, range] : ranges) {
        if (name == known) {
            return range;
        }
    }
    // An unknown name is a mistake in the calling code, not in the user's value. pybind11 raises
    // this type as RuntimeError, which keeps it apart from the ValueError of a bad parameter.
    throw std::logic_error("no range for the parameter " + name);
}

// The range is looked up under the name passed in, while the message may carry another: a bad
// "symmetry_samples" is tested against max_symmetry_samples but reported as "samples". The result
// is 64 bits wide whatever the range, so a caller that narrows it relies on the range's upper
// bound.
std::uint64_t check_number(const std::string &name, const py::handle &value)
{
    // The symmetry's samples have their own bound, named as samples.
    return number_in(name == "symmetry_samples" ? "samples" : name, value, range_of(name));
}

std::uint64_t check_multiplier(const py::handle &value)
{
    const std::uint64_t multiplier = check_number("multiplier", value);
    // The range is tested first, so an even number outside it is reported as out of range. An odd
    // number is invertible modulo a power of two; an even one is not: in a 16-bit lane 2 * 0x8000
    // gives 0, just as 2 * 0 does, and decryption could not tell the two apart.
    if (multiplier % 2 == 0) {
        throw std::invalid_argument("multiplier: '" + support::shown(parameter_text(value)) +
                                    "' is even, and an even multiplier has no inverse");
    }
    return multiplier;
}

// Returns the name, not the enum value, because the cipher's constructor and variant_of() take the
// schedule as text and look it up again.
std::string check_key_schedule(const py::handle &value)
{
    std::string text = parameter_text(value);
    // The type test matters beside the lookup: an object that merely prints as "standard" has the
    // right text but is not a str, and is refused.
    if (!py::isinstance<py::str>(value) || !key_schedule_from_name(text)) {
        throw std::invalid_argument("key_schedule: '" + support::shown(text) +
                                    "' is neither 'standard' nor 'constants'");
    }
    return text;
}

// The seed; None draws one from the clock, as the program does.
std::uint64_t check_seed(const py::handle &value)
{
    if (value.is_none()) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        // Clock readings taken close together differ in few bits; splitmix64 spreads them over the
        // whole word. The caller receives the drawn number itself, so it can be passed on like a
        // seed that was given.
        return splitmix64_at(static_cast<std::uint64_t>(now.count()), 0);
    }
    return check_number("seed", value);
}

// The threads; None: the hardware threads, the program's default.
unsigned check_threads(const py::handle &value)
{
    // The narrowing cast comes after the range check and relies on max_threads fitting an unsigned
    // int. Zero threads is out of range, so it cannot stand for the default; None does that.
    return value.is_none() ? support::hardware_threads() : static_cast<unsigned>(check_number("threads", value));
}

// Turns the one `kind` argument into the list of names that the analyses take. "both" gives
// differential before linear, and trail_kinds() keeps that order when it makes the enum values.
std::vector<std::string> check_kinds(const py::handle &value)
{
    const std::string text = parameter_text(value);
    if (py::isinstance<py::str>(value)) {
        if (text == "both") {
            return {"differential", "linear"};
        }
        if (text == "differential" || text == "linear") {
            return {text};
        }
    }
    throw std::invalid_argument("kind: '" + support::shown(text) + "' is not differential, linear or both");
}

// Accepts two forms and returns 16 raw bytes for either: a str is read as hex digits, a bytes-like
// object is taken as it is. A str of 16 characters is therefore not a raw key and fails as hex.
py::bytes check_key(const py::handle &value)
{
    if (py::isinstance<py::str>(value)) {
        const std::string text = value.cast<std::string>();
        unsigned char bytes[16];
        if (!support::parse_hex(text, bytes, 16)) {
            throw std::invalid_argument("key: '" + support::shown(text) + "' is not 32 hex digits");
        }
        // The length is passed explicitly because a key may contain zero bytes, at which a plain C
        // string would end.
        return {reinterpret_cast<const char *>(bytes), 16};
    }
    // The type is tested before bytes() is called below, because bytes() accepts much more:
    // bytes(16) in Python makes 16 zero bytes, so the int 16 would pass the length test as a key.
    if (!py::isinstance<py::bytes>(value) && !py::isinstance<py::bytearray>(value) &&
        !py::isinstance<py::memoryview>(value)) {
        throw std::invalid_argument("key: 16 bytes or 32 hex digits, not " +
                                    py::str(py::type::of(value).attr("__name__")).cast<std::string>());
    }
    // Python's bytes() copies the contents of each accepted type, so later changes to a bytearray
    // do not reach the key. A memoryview counts by its raw bytes: a view of two 8-byte items
    // yields 16 bytes and passes.
    const std::string bytes = py::bytes(py::module_::import("builtins").attr("bytes")(value));
    if (bytes.size() != 16) {
        throw std::invalid_argument("key: " + std::to_string(bytes.size()) + " bytes, not 16");
    }
    return {bytes};
}

// A list's text: a str as given, one number or a sequence of them joined
// by commas.
std::string list_text(const py::handle &value)
{
    std::string text;
    // A str has to be caught before the loop, since iterating over it would put commas between its
    // characters: "1-63" would become "1,-,6,3".
    if (py::isinstance<py::str>(value) || parseable(value)) {
        text = parameter_text(value);
    } else {
        // Items are turned to text one by one, so numbers and ranges can be mixed: [3, "9-11"]
        // gives "3,9-11". An empty sequence gives empty text, left to the parser to judge. A value
        // that cannot be iterated, such as a float, raises Python's TypeError here.
        for (const py::handle item : value) {
            text += (text.empty() ? "" : ",") + parameter_text(item);
        }
    }
    return text;
}

// A list as the program takes it ("3,9,0x9E37", "1-63"), from a str or
// one number or a sequence of them, through parse_list().
std::vector<std::uint64_t> check_list(const std::string &name, const py::handle &value, bool odd)
{
    const std::string text = list_text(value);
    // Any name other than "multipliers" gets the rotation's range, so a further kind of list needs
    // its own case here. The oddness rule is separate and comes from the caller through `odd`.
    const auto range = range_of(name == "multipliers" ? "multiplier" : "rotation");
    std::vector<std::uint64_t> values;
    std::string error;
    if (!support::parse_list(text, range.min, range.max, odd, values, error)) {
        throw std::invalid_argument(name + ": " + error);
    }
    return values;
}

double check_weight(const py::handle &value)
{
    const std::string text = parameter_text(value);
    double weight = 0;
    // Unlike the integer parameters, a weight may be a Python float; bool is again excluded by
    // hand. The number goes through its printed text, so 12.5 is parsed from "12.5" by the same
    // parser that reads a str.
    const bool number =
        py::isinstance<py::str>(value) ||
        ((py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value)) && !py::isinstance<py::bool_>(value));
    if (!number || !support::parse_weight(text.c_str(), weight)) {
        // %g writes at most six significant digits and an exponent, which fits 32 characters for
        // any double, and it drops trailing zeros from the bound.
        char bound[32];
        (void)std::snprintf(bound, sizeof bound, "%g", support::max_weight);
        throw std::invalid_argument("weight: '" + support::shown(text) + "' is not a number from 0 to " + bound);
    }
    return weight;
}

// The cube as a mask: 1 to max_cube_dimension bits of 0..63.
std::uint64_t check_cube(const py::handle &value)
{
    // The positions take any form that a list takes. "0-3" is parsed to bits 0, 1, 2 and 3 and
    // comes out as the mask 0xF; [0, 63] comes out as 0x8000000000000001.
    const std::string text = list_text(value);
    std::vector<std::uint64_t> bits;
    std::string error;
    if (!support::parse_list(text, 0, 63, false, bits, error)) {
        throw std::invalid_argument("cube: " + error);
    }
    // The limit is on the number of positions, not on their values, because the work of a trial
    // doubles with each bit of the cube.
    if (bits.size() > static_cast<std::size_t>(max_cube_dimension)) {
        throw std::invalid_argument("cube: " + std::to_string(bits.size()) + " bits; at most " +
                                    std::to_string(max_cube_dimension) + " (2^" + std::to_string(max_cube_dimension) +
                                    " texts a trial)");
    }
    std::uint64_t mask = 0;
    for (const std::uint64_t bit : bits) {
        // The parser was given 63 as its upper bound, which keeps the shift within the 64-bit
        // word. The one is widened before the shift; a plain int would not reach the high bits.
        mask |= std::uint64_t{1} << bit;
    }
    return mask;
}

// The checks across parameters, the program's: `given` the parameters
// given, as Python spells them.
void raise_problem(const std::string &problem)
{
    // The support checks report through a string: empty means that the combination is acceptable,
    // anything else is the message for the user.
    if (!problem.empty()) {
        throw std::invalid_argument(problem);
    }
}

support::parameters_given keywords_given(const std::vector<std::string> &given)
{
    // `given` is captured by value, so the returned object stays valid after the caller's vector
    // is gone. Names asked for in the program's form pass through keyword_spelling before the
    // search, and the same function goes along as `spelled`, so a message can name the Python
    // keyword.
    return {.given =
                [given](std::string_view name) {
                    return std::find(given.begin(), given.end(), support::keyword_spelling(name)) != given.end();
                },
            .spelled = support::keyword_spelling};
}

// Judges which parameters may be given together, not their values, which the single checks cover.
// `kind` and `rounds` matter to the attack alone; the binding gives them defaults so that the
// other analyses can leave them out. An analysis without a branch here is a logic_error.
void check_parameters(const std::string &analysis, const std::vector<std::string> &given, const std::string &kind,
                      std::uint64_t rounds)
{
    const support::parameters_given keywords = keywords_given(given);
    if (analysis == "differentials") {
        raise_problem(support::check_differentials_parameters(keywords));
    } else if (analysis == "integral") {
        raise_problem(support::check_integral_parameters(keywords));
    } else if (analysis == "attack") {
        // The kind is resolved first because the attack's rules come from that kind's table entry.
        // An unknown name has no entry to check against, so it ends here with the list of choices.
        const std::optional<attack_kind> chosen = attack_kind_from_name(kind);
        if (!chosen) {
            throw std::invalid_argument("kind: '" + support::shown(kind) + "' is not " + attack_kind_choices());
        }
        raise_problem(support::check_attack_parameters(keywords, attack_kind_info(*chosen), rounds));
    } else {
        throw std::logic_error("no checks for " + analysis);
    }
}

// The defaults of the parameters, the program's for its options.
py::dict parameter_defaults()
{
    namespace d = support::defaults;
    // The scan's default rotation is read from a default-constructed variant, so it follows the
    // cipher's own definition instead of repeating a number.
    const cipher_variant standard{};
    return py::dict(
        "avalanche"_a = py::dict("samples"_a = d::analyze::samples),
        "symmetry"_a = py::dict("samples"_a = symmetry_config{}.samples),
        "trails"_a = py::dict("seed"_a = d::trails::seed),
        "differentials"_a = py::dict(
            "cut"_a = d::differentials::cut, "states"_a = d::differentials::states, "paths"_a = d::differentials::paths,
            "trail_time_limit"_a = d::differentials::trail_time_limit, "seed"_a = d::differentials::seed),
        "integral"_a = py::dict("cube"_a = d::integral::cube, "max_dimension"_a = d::integral::max_dimension,
                                "trials"_a = d::integral::trials, "seed"_a = d::integral::seed),
        "trail_scan"_a =
            py::dict("rounds"_a = d::trails::scan_rounds, "rotations"_a = standard.rotation,
                     "multipliers"_a = py::make_tuple(support::multiplier_range.min, support::multiplier_range.max)),
        "attack"_a =
            py::dict("kind"_a = attack_kinds().front().name, "rounds"_a = d::attack::rounds, "keys"_a = d::attack::keys,
                     "seed"_a = d::attack::seed, "factor"_a = d::attack::factor, "budget"_a = d::attack::budget,
                     "hulls"_a = d::attack::hulls, "trail_time_limit"_a = d::attack::trail_time_limit));
}

// ---- The cipher

// Blocks a chunk, between two checks for Ctrl-C: 8 MiB, a few milliseconds.
constexpr std::size_t chunk_blocks = std::size_t{1} << 20;

// One key with its variant and expanded subkeys. The constructor settles the members and the
// public methods are const, so the threads of transform() can share one object without a lock.
// Whole buffers go through transform() in chunks and a single word through block(); both end in
// apply(), which picks the implementation.
class cipher {
  public:
    cipher(const py::bytes &key, int rounds, std::uint32_t multiplier, int rotation, const std::string &schedule)
    {
        const std::string bytes = key;
        if (bytes.size() != 16) {
            throw std::invalid_argument("key: " + std::to_string(bytes.size()) + " bytes, not 16");
        }
        const auto kind = key_schedule_from_name(schedule);
        // An unknown schedule name is replaced by the standard one just so that make_variant() can
        // be called; the test below still looks at `kind`, so the replacement never leads to a
        // usable object.
        const auto made = make_variant(multiplier, rounds, rotation, kind.value_or(key_schedule_kind::standard));
        if (!kind || !made) {
            throw std::invalid_argument("bad cipher variant"); // the package checks each parameter first
        }
        variant_ = *made;
        std::memcpy(key_, bytes.data(), 16);
        // The order of these steps matters: the flag is derived from the variant, and the schedule
        // needs the key bytes and the flag.
        fixed_ = is_default_variant(variant_);
        // The schedule is made by the function that belongs to the path apply() will take:
        // schedule_key() with the many-block functions, schedule_key_variant() with the variant
        // ones. The two choices hang on the same flag and have to change together.
        schedule_ = fixed_ ? schedule_key(key_) : schedule_key_variant(key_, variant_);
    }

    // In place, on `threads` threads (chunks shared through a counter), without the GIL.
    void transform(bool encrypt, unsigned char *bytes, std::size_t count, unsigned threads) const
    {
        // An empty buffer would give zero chunks and so a request for zero threads below; it
        // returns before the GIL is touched.
        if (count == 0) {
            return;
        }
        // Rounds up, so a partial chunk at the end counts. With 2,621,440 blocks, two and a half
        // chunks, the sum divides to 3; the last chunk starts at block 2,097,152, which is byte
        // 16,777,216, and std::min cuts it to the remaining 524,288 blocks.
        const std::size_t chunks = (count + chunk_blocks - 1) / chunk_blocks;
        const auto run = [&](std::size_t chunk) {
            const std::size_t first = chunk * chunk_blocks;
            apply(encrypt, bytes + 8 * first, std::min(chunk_blocks, count - first));
        };
        without_gil([&] {
            // Extra threads cannot help with one chunk, so that case stays on the calling thread
            // whatever `threads` says.
            if (threads <= 1 || chunks == 1) {
                for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
                    // No check before the first chunk: a short buffer is finished without taking
                    // the GIL back in between. On an interruption the chunks already done stay
                    // transformed, since the work is in place and nothing undoes it.
                    if (chunk > 0) {
                        check_signals();
                    }
                    run(chunk);
                }
                return;
            }
            // The counter and the lambdas live on this stack frame and the workers use them by
            // reference, so the workers must have ended when run_on_threads() returns.
            std::atomic<std::size_t> next{0};
            run_on_threads(
                static_cast<unsigned>(std::min<std::size_t>(threads, chunks)),
                [&](unsigned) {
                    // fetch_add gives an index to exactly one thread, so the byte ranges do not
                    // overlap and the buffer needs no lock. Threads that find no work push the
                    // counter past `chunks`, which is harmless because the test is for less than.
                    // The final callback below uses the same test: storing `chunks` makes later
                    // draws fail, and a worker stops after the chunk it is on.
                    for (std::size_t chunk; (chunk = next.fetch_add(1)) < chunks;) {
                        run(chunk);
                    }
                },
                check_signals, [&] { next.store(chunks); });
        });
    }

    // Works on a copy in a local array and keeps the GIL, since one block is too little work to be
    // worth a release. The bytes are formed by shifts, which makes the result the same on hosts of
    // either byte order.
    [[nodiscard]] std::uint64_t block(bool encrypt, std::uint64_t word) const
    {
        unsigned char bytes[8];
        // Least significant byte first: 0x0102030405060708 is stored as 08 07 06 05 04 03 02 01.
        for (int index = 0; index < 8; ++index) {
            bytes[index] = static_cast<unsigned char>(word >> (8 * index));
        }
        apply(encrypt, bytes, 1);
        std::uint64_t out = 0;
        // Reads the bytes back from the most significant one, at index 7, down to index 0, the
        // reverse of the loop above. Another order on one side would make block() disagree with
        // transform() on the same data.
        for (int index = 7; index >= 0; --index) {
            out = out << 8 | bytes[index];
        }
        return out;
    }

    [[nodiscard]] py::dict describe() const
    {
        py::list subkeys;
        for (const std::uint64_t subkey : schedule_.subkey) {
            subkeys.append(subkey);
        }
        // Rounds, multiplier, rotation and schedule are read from the stored variant, so they show
        // what apply() uses. The dict also holds the key itself and the expanded subkeys, which a
        // caller should bear in mind before printing it.
        return py::dict("key"_a = py::bytes(reinterpret_cast<const char *>(key_), 16), "rounds"_a = variant_.rounds,
                        "multiplier"_a = variant_.multiplier, "rotation"_a = variant_.rotation,
                        "key_schedule"_a = key_schedule_name(variant_.schedule_kind), "default_variant"_a = fixed_,
                        "subkeys"_a = subkeys);
    }

    // The library's call, as a C++ program makes it.
    void apply(bool encrypt, unsigned char *bytes, std::size_t count) const
    {
        // Both branches choose between two functions of one signature; the variant pair also needs
        // the variant itself, as the subkeys alone do not carry the multiplier or the rotation.
        // Several threads call this at once on separate ranges.
        if (fixed_) {
            (encrypt ? encrypt_blocks : decrypt_blocks)(schedule_, bytes, count);
        } else {
            (encrypt ? encrypt_blocks_variant : decrypt_blocks_variant)(schedule_, variant_, bytes, count);
        }
    }

  private:
    cipher_variant variant_{};
    key_schedule schedule_{};
    unsigned char key_[16] = {};
    // Kept instead of asking is_default_variant() on each call. It has to agree with variant_ and
    // with the function that made schedule_.
    bool fixed_ = true;
};

// A uint64 array holds block words; in memory a block is its little-endian
// bytes, so a big-endian host swaps them around the transform.
void swap_words(unsigned char *bytes, std::size_t count)
{
    // Reversing eight bytes twice restores them, so the same function serves before and after the
    // transform. The test is made at compile time; on a little-endian host the function does
    // nothing and the casts merely keep the unused parameters quiet.
    if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t index = 0; index < count; ++index) {
            std::reverse(bytes + 8 * index, bytes + 8 * index + 8);
        }
    } else {
        (void)bytes;
        (void)count;
    }
}

// Transforms a writable C-contiguous buffer in place: a uint64 array (block
// words) or bytes of any other writable buffer (8 a block).
void transform_buffer(const cipher &self, bool encrypt, const py::buffer &target, unsigned threads)
{
    // Asking for a writable view makes a read-only object, such as bytes, fail here with Python's
    // own error. The view is held until this function returns, so a bytearray cannot be resized
    // while the transform runs without the GIL.
    const py::buffer_info info = target.request(true);
    const auto itemsize = static_cast<std::size_t>(info.itemsize);
    // info.size counts items, not bytes: 3 uint64 words are 24 bytes.
    const auto size = static_cast<std::size_t>(info.size) * itemsize;
    if (info.ndim > 0) {
        // C-contiguous: the innermost stride is the item, each outer one the product.
        auto expected = static_cast<py::ssize_t>(itemsize);
        for (py::ssize_t dim = info.ndim - 1; dim >= 0; --dim) {
            const auto at = static_cast<std::size_t>(dim);
            // For a uint64 array of shape (3, 4) the expected strides are 8 for the inner
            // dimension and 8 * 4 = 32 for the outer one. Its transpose has 8 on the outside and
            // 32 on the inside and is refused, as is a slice with a step. A dimension of length 1
            // is never stepped over, so its stride is ignored.
            if (info.shape[at] > 1 && info.strides[at] != expected) {
                throw std::invalid_argument("the blocks must be contiguous (numpy.ascontiguousarray)");
            }
            expected *= info.shape[at];
        }
    }
    // Several format codes can mean the same native word. "L" is 8 bytes on some platforms and 4
    // on others, hence the item size in the test. A big-endian ">Q" is not in the list and is
    // refused below because its items are wider than a byte.
    const bool words =
        info.format == py::format_descriptor<std::uint64_t>::format() ||
        (itemsize == 8 && (info.format == "Q" || info.format == "L" || info.format == "<Q" || info.format == "=Q"));
    if (!words && itemsize != 1) {
        throw std::invalid_argument("the blocks must be a uint64 array or bytes (format '" + info.format + "')");
    }
    // Can fail for byte buffers alone, since words are whole blocks already. 20 bytes are refused;
    // 24 are 3 blocks.
    if (size % 8 != 0) {
        throw std::invalid_argument(std::to_string(size) + " bytes: not a whole number of 8-byte blocks");
    }
    auto *bytes = static_cast<unsigned char *>(info.ptr);
    const std::size_t count = size / 8;
    // Items of one byte are already in memory order and are never swapped. For words the swap
    // comes in a pair around the transform, so the caller sees numbers in the host's order again.
    if (words) {
        swap_words(bytes, count);
    }
    self.transform(encrypt, bytes, count, threads);
    if (words) {
        swap_words(bytes, count);
    }
}

// The speed of the many-block path with no Python between: `rounds` calls
// of encrypt_blocks on one buffer of `count` blocks, in seconds. For the
// benchmark that compares Cipher.encrypt with it.
double time_encrypt_blocks(const cipher &self, std::size_t count, int repeats)
{
    // The buffer is filled before the clock starts, so that its allocation and first use are not
    // part of the time.
    std::vector<unsigned char> bytes(8 * count);
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        bytes[index] = static_cast<unsigned char>(index * 131);
    }
    return without_gil([&] {
        const auto start = std::chrono::steady_clock::now();
        // Calls apply() directly, so this is one thread without chunks, and a cipher of another
        // variant is timed on the variant path. The repeats encrypt the same buffer again and
        // again; the result is the time of all of them together. There is no signal check inside,
        // so Ctrl-C waits for the loop to end.
        for (int repeat = 0; repeat < repeats; ++repeat) {
            self.apply(true, bytes.data(), count);
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
}

// ---- The analyses

// A progress function for an analysis that reports (done, total): it only
// checks for Ctrl-C.
template <class... Arguments> std::function<void(Arguments...)> interruptible()
{
    // The argument types are spelled out at the place of use because nothing there lets the
    // compiler deduce them; the values themselves are ignored. The check may throw `interrupted`,
    // which is how a long analysis is left early.
    return [](Arguments...) { check_signals(); };
}

// The product of `shape` must equal values.size(): the copy runs to the end of the vector and does
// not look at the array's size. The array owns its memory, so the vector may go away afterwards.
// It creates a Python object and needs the GIL.
template <class T> py::array_t<T> array_of(const std::vector<T> &values, std::vector<py::ssize_t> shape)
{
    py::array_t<T> array(shape);
    std::copy(values.begin(), values.end(), array.mutable_data());
    return array;
}

// One row is computed on demand instead of being cut from a stored table, which for a 16-bit lane
// would have 2^32 entries. `a` is passed on as given, so its range is the caller's business.
py::array_t<std::uint32_t> ddt_row_of(std::uint16_t multiplier, int bits, std::uint32_t a)
{
    std::vector<std::uint32_t> counts;
    ddt_row({multiplier, bits}, a, counts);
    return array_of(counts, {static_cast<py::ssize_t>(counts.size())});
}

// The counterpart of ddt_row_of() for the linear table: here the output mask is fixed and the
// vector runs over the other side. The entries are signed, unlike the counts of the difference
// table.
py::array_t<std::int32_t> lat_column_of(std::uint16_t multiplier, int bits, std::uint32_t b)
{
    std::vector<std::int32_t> values;
    lat_column({multiplier, bits}, b, values);
    return array_of(values, {static_cast<py::ssize_t>(values.size())});
}

// The config of a sampled analysis (avalanche, symmetry) of a variant.
template <class Config>
Config sampled_config(const cipher_variant &variant, std::uint64_t samples, std::uint64_t seed, unsigned threads)
{
    // Works for any config with these five fields. The fields not set here keep the defaults of
    // the config's own type.
    Config config;
    config.variant = variant;
    config.samples = samples;
    config.seed = seed;
    config.threads = threads;
    return config;
}

// The variant of the parameters, which the package has checked.
cipher_variant variant_of(std::uint32_t multiplier, int rotation, int rounds, const std::string &schedule)
{
    const auto kind = key_schedule_from_name(schedule);
    // The order changes here: this function takes rotation before rounds, make_variant() takes
    // rounds before rotation. Both are ints, so the compiler would not notice a swap.
    const auto made = make_variant(multiplier, rounds, rotation, kind.value_or(key_schedule_kind::standard));
    if (!kind || !made) {
        throw std::invalid_argument("bad cipher variant");
    }
    return *made;
}

std::vector<trail_kind> trail_kinds(const std::vector<std::string> &names)
{
    std::vector<trail_kind> kinds;
    for (const std::string &name : names) {
        // Any name but "linear" becomes differential. That relies on names that check_kinds() has
        // passed, which are one of the two.
        kinds.push_back(name == "linear" ? trail_kind::linear : trail_kind::differential);
    }
    return kinds;
}

avalanche_result avalanche(std::uint16_t multiplier, int rotation, int rounds, const std::string &schedule,
                           std::uint64_t samples, std::uint64_t seed, unsigned threads)
{
    // The config is built while the GIL is still held; the lambda below then uses only C++ values.
    // The result turns into its Python class after without_gil() has returned.
    const auto config =
        sampled_config<avalanche_config>(variant_of(multiplier, rotation, rounds, schedule), samples, seed, threads);
    return without_gil([&] { return analyze_avalanche(config, interruptible<std::uint64_t, std::uint64_t>()); });
}

// Each cell's p-value, corrected as the worst cell's is: for every cell of every round.
py::array_t<double> avalanche_p_values(const avalanche_result &result)
{
    const int rounds = result.tally.rounds;
    const std::vector<std::uint32_t> &flips = result.tally.flips;
    py::array_t<double> p({py::ssize_t{rounds}, py::ssize_t{input_bits}, py::ssize_t{output_bits}});
    double *out = p.mutable_data();
    for (std::size_t index = 0; index < flips.size(); ++index) {
        // The third argument is the number of cells tested over all rounds, not those of one
        // round, so a p-value gets stricter as rounds are added. The flat index is used on both
        // sides, which relies on the tally storing its counts by round, then input bit, then
        // output bit.
        out[index] = corrected_p(flips[index], result.config.samples, rounds * cells);
    }
    return p;
}

py::array_t<std::uint32_t> avalanche_flip_counts(const avalanche_result &result)
{
    // Same layout as the p-values, so one index addresses the same cell in both arrays. This is a
    // copy: writing to it does not alter the report.
    return array_of(result.tally.flips, {result.tally.rounds, input_bits, output_bits});
}

lane_sbox_facts facts_of(std::uint16_t multiplier, unsigned threads)
{
    return without_gil([&] {
        return compute_lane_sbox_facts({multiplier, lane_bits}, threads, interruptible<std::uint64_t, std::uint64_t>());
    });
}

trails_report trails(std::uint16_t multiplier, int rotation, int rounds, const std::string &schedule,
                     const std::vector<std::string> &kinds, std::uint64_t time_limit, bool verify, std::uint64_t seed,
                     unsigned threads)
{
    trails_config config;
    config.multiplier = multiplier;
    config.rotation = rotation;
    config.rounds = rounds;
    config.threads = threads;
    config.time_limit = time_limit;
    config.verify = verify;
    config.seed = seed;
    // Just the schedule kind is taken from the variant, but building it also puts multiplier,
    // rotation and rounds through make_variant(), so a bad combination throws before the search
    // starts.
    config.schedule = variant_of(multiplier, rotation, rounds, schedule).schedule_kind;
    config.kinds = trail_kinds(kinds);
    return without_gil([&] {
        // The run has separate callbacks for its tables, its search and its checking. Each gets a
        // signal check; leaving one out would make Ctrl-C wait through that phase.
        return run_trails(config, {.tables = interruptible<std::uint64_t, std::uint64_t>(),
                                   .search = [](trail_kind, int, double) { check_signals(); },
                                   .checking = [](trail_kind) { check_signals(); }});
    });
}

symmetry_result symmetry(std::uint16_t multiplier, int rotation, int rounds, const std::string &schedule,
                         std::uint64_t samples, std::uint64_t seed, unsigned threads)
{
    const auto config =
        sampled_config<symmetry_config>(variant_of(multiplier, rotation, rounds, schedule), samples, seed, threads);
    return without_gil([&] { return analyze_symmetry(config, interruptible<std::uint64_t, std::uint64_t>()); });
}

differentials_report differentials(std::uint16_t multiplier, int rotation, int rounds, const std::string &schedule,
                                   const std::vector<std::string> &kinds, std::optional<std::uint64_t> input,
                                   std::optional<std::uint64_t> output, double cut, std::uint64_t states,
                                   std::uint64_t paths, std::uint64_t trail_time_limit, bool verify, std::uint64_t seed,
                                   unsigned threads)
{
    differentials_run_config config;
    config.multiplier = multiplier;
    config.rotation = rotation;
    config.rounds = rounds;
    config.threads = threads;
    config.verify = verify;
    config.seed = seed;
    config.cut = cut;
    config.states = states;
    config.paths = paths;
    config.trail_time_limit = trail_time_limit;
    // A pair needs both ends. With one of the two missing, config.pair keeps its default and the
    // value that was given is not used.
    if (input && output) {
        config.pair = {*input, *output};
    }
    config.schedule = variant_of(multiplier, rotation, rounds, schedule).schedule_kind;
    config.kinds = trail_kinds(kinds);
    return without_gil([&] {
        // Four phases, four callbacks with different arguments, and the same signal check in each.
        // They run without the GIL, so they must not touch Python objects beyond what
        // check_signals() does under its own lock.
        return run_differentials(
            config, {.tables = interruptible<std::uint64_t, std::uint64_t>(),
                     .trails = [](trail_kind, int, double) { check_signals(); },
                     .propagation = [](trail_kind, std::size_t, std::size_t, int) { check_signals(); },
                     .measurement = [](int, subkey_source, std::uint64_t, std::uint64_t) { check_signals(); }});
    });
}

integral_report integral(std::uint16_t multiplier, int rotation, int rounds, const std::string &schedule,
                         std::optional<std::uint64_t> cube, int max_dimension, int trials, std::uint64_t seed,
                         bool independent_subkeys, std::uint64_t trails_seconds, unsigned threads)
{
    integral_run_config config;
    config.config.variant = variant_of(multiplier, rotation, rounds, schedule);
    // Without a cube the mask is 0 and config.search, set below, is true. The two go together: the
    // zero is a placeholder that tells nothing by itself, and `search` is what says whether a cube
    // was given.
    config.config.cube = cube.value_or(0);
    config.config.trials = trials;
    config.config.seed = seed;
    config.config.independent_subkeys = independent_subkeys;
    config.config.threads = threads;
    config.search = !cube.has_value();
    config.max_dimension = max_dimension;
    config.trails_seconds = trails_seconds;
    return without_gil([&] {
        return run_integral(config, {.texts = interruptible<std::uint64_t, std::uint64_t>(),
                                     .search = [](int, int) { check_signals(); },
                                     .tables = interruptible<std::uint64_t, std::uint64_t>(),
                                     .trails = [](trail_kind, int, double) { check_signals(); }});
    });
}

trail_scan_report trail_scan(const std::vector<std::uint16_t> &multipliers, const std::vector<int> &rotations,
                             int rounds, const std::vector<std::string> &kinds, double time_limit, unsigned threads)
{
    trail_scan_config config;
    config.multipliers = multipliers;
    config.rotations = rotations;
    config.rounds = rounds;
    // The scan takes its kinds as two flags, not as the list that the other analyses use. The
    // order of the names does not matter here, and a kind that is absent is switched off.
    config.differential = std::find(kinds.begin(), kinds.end(), "differential") != kinds.end();
    config.linear = std::find(kinds.begin(), kinds.end(), "linear") != kinds.end();
    config.threads = threads;
    config.time_limit = time_limit;
    // The report takes its own copy of the config, because its picture and text are later drawn
    // from the config and the entries together.
    trail_scan_report report{config, {}, false};
    report.entries = without_gil([&] { return scan_trails(config, interruptible<std::uint64_t, std::uint64_t>()); });
    return report;
}

// lanemix report's evaluation (analysis/report/evaluation.h); `budget` in
// minutes, checked against the program's range.
evaluation_report evaluation(std::uint16_t multiplier, int rotation, int rounds, const std::string &schedule,
                             double budget, int margin, std::uint64_t seed, unsigned threads)
{
    // Written as a negated "within the bounds" so that NaN is refused: comparisons with NaN are
    // false, and a test for "below or above" would let it through.
    if (!(budget >= support::min_budget_minutes && budget <= support::max_budget_minutes)) {
        // The numbers go through Python's float so that the message shows them as the user would
        // write them, 0.5 and not the 0.500000 of std::to_string.
        throw std::invalid_argument("budget: '" + py::str(py::float_(budget)).cast<std::string>() +
                                    "' is not a number of minutes from " +
                                    py::str(py::float_(support::min_budget_minutes)).cast<std::string>() + " to " +
                                    py::str(py::float_(support::max_budget_minutes)).cast<std::string>());
    }
    evaluation_config config;
    config.variant = variant_of(multiplier, rotation, rounds, schedule);
    // Minutes to seconds, with fractions kept: a budget of 1.5 becomes 90.
    config.budget_seconds = budget * 60;
    config.margin = margin;
    config.seed = seed;
    config.threads = threads;
    config.version = LANEMIX_VERSION;
    config.machine = support::machine_name();
    return without_gil([&] { return run_evaluation(config, [](const std::string &, double) { check_signals(); }); });
}

// A result as its section of the report shows it, for a notebook.
template <class T>
void show_as_html(py::class_<T> &cls, const char *title, std::string (*svg)(const T &), std::string (*text)(const T &))
{
    // The renderers are plain function pointers, so a lambda passed here must not capture. Callers
    // name T explicitly; with T left to deduction a lambda would not convert to the pointer type.
    // `title` is kept as a pointer and has to outlive the class, as a string literal does.
    cls.def(
        "_repr_html_",
        [title, svg, text](const T &self) {
            // A null `svg` means that the result has no picture, and an empty string takes its
            // place.
            return cli::result_html(title, svg != nullptr ? svg(self) : "", text(self));
        },
        "The result as the report's section shows it: its picture and the command's text.");
}

// The command's series (analysis/attack/attack_report.h): its setup, runs,
// prediction and extrapolation.
attack_report attack(std::uint16_t multiplier, int rotation, int rounds, const std::string &schedule,
                     const std::string &kind, int keys, std::uint64_t seed, int factor, int budget, int hulls,
                     std::optional<std::uint64_t> input, std::optional<std::uint64_t> output,
                     std::optional<double> weight, double trail_time_limit, unsigned threads)
{
    attack_series_config config;
    config.variant = variant_of(multiplier, rotation, rounds, schedule);
    const auto chosen = attack_kind_from_name(kind);
    // Checked again although check_parameters() knows the kinds too, because this function can be
    // called without it and `chosen` is dereferenced below.
    if (!chosen) {
        throw std::invalid_argument("kind: '" + kind + "' is not an attack kind");
    }
    config.kind = *chosen;
    config.settings.factor = factor;
    config.settings.threads = threads;
    config.settings.budget = budget;
    config.settings.hulls = hulls;
    config.keys = keys;
    config.seed = seed;
    config.trail_time_limit = trail_time_limit;
    // The three values describe one distinguisher and are used together or not at all; with any of
    // them None, config.given stays at its default.
    if (weight && input && output) {
        // The distinguisher spans one round fewer than the attack: for rounds = 6 it is recorded
        // with 5.
        config.given = distinguisher{*input, *output, *weight, rounds - 1};
    }
    attack_series_progress progress;
    // The text and the numbers that the progress callbacks receive are dropped; the calls serve as
    // points at which Ctrl-C can stop the series.
    progress.note = [](const std::string &) { check_signals(); };
    progress.run = [](int, std::uint64_t) { check_signals(); };
    return without_gil([&] { return run_attack_report(config, progress); });
}

} // namespace

// Registers the checks first, then the cipher, the result classes and the analyses. A class is
// bound before the function that returns it, so the generated signature shows its Python name.
// pybind11 matches the names in a def() to the C++ parameters by position, so the two lists must
// be changed together.
PYBIND11_MODULE(_lanemix, module)
{
    // The checks of the parameters, each the program's for its option.
    module.def("check_number", &check_number, "name"_a, "value"_a);
    module.def("check_multiplier", &check_multiplier);
    module.def("check_key_schedule", &check_key_schedule);
    module.def("check_seed", &check_seed);
    module.def("check_threads", &check_threads);
    module.def("check_kinds", &check_kinds);
    module.def("check_key", &check_key);
    module.def("check_list", &check_list, "name"_a, "value"_a, "odd"_a);
    module.def("check_cube", &check_cube);
    module.def("check_weight", &check_weight);
    module.def("check_parameters", &check_parameters, "analysis"_a, "given"_a, "kind"_a = "", "rounds"_a = 0);
    // Evaluated once, when the module is imported. The dict is an ordinary mutable object shared
    // by everyone who reads the attribute.
    module.attr("defaults") = parameter_defaults();
    // The default number of rounds is the top of the permitted range, so a smaller value always
    // means a reduced cipher.
    module.attr("default_variant") = py::dict(
        "multiplier"_a = multiplier_lane, "rotation"_a = cipher_variant{}.rotation,
        "rounds"_a = support::rounds_range.max, "key_schedule"_a = key_schedule_name(key_schedule_kind::standard));
    module.doc() = "The compiled part of lanemix; use the package lanemix.";
    py::class_<cipher>(module, "Cipher")
        .def(py::init<const py::bytes &, int, std::uint32_t, int, const std::string &>(), "key"_a, "rounds"_a,
             "multiplier"_a, "rotation"_a, "key_schedule"_a)
        .def(
            "transform",
            [](const cipher &self, bool encrypt, const py::buffer &target, unsigned threads) {
                // pybind11 accepts any object with the buffer protocol here; the finer demands,
                // writable, contiguous and a fitting item type, are tested in transform_buffer().
                // The target is changed in place and nothing is returned.
                transform_buffer(self, encrypt, target, threads);
            },
            "encrypt"_a, "target"_a, "threads"_a)
        .def(
            "block", [](const cipher &self, bool encrypt, std::uint64_t word) { return self.block(encrypt, word); },
            "encrypt"_a, "word"_a)
        .def("describe", &cipher::describe)
        .def("time_encrypt_blocks", &time_encrypt_blocks, "count"_a, "repeats"_a);
    module.def("blocks_implementation", [] { return std::string(blocks_implementation()); });
    module.def("avalanche_implementation", [] { return std::string(avalanche_implementation()); });
    using lanemix::python::bind_described;
    // The small parts are bound before the reports that contain them, here and in the groups
    // below.
    bind_described<flip_fraction>(module, "FlipFraction", "The share of state bits that changed: mean and spread.");
    bind_described<worst_cell>(module, "WorstCell", "The cell furthest from flipping half the time (p corrected).");
    bind_described<round_verdict>(module, "RoundVerdict", "One round of an avalanche.");
    bind_described<avalanche_result>(module, "AvalancheReport", "The avalanche round by round (lanemix analyze).")
        .def_property_readonly("flip_counts", &avalanche_flip_counts)
        .def_property_readonly("p_values", &avalanche_p_values)
        .def_property_readonly("flip_rates",
                               [](const avalanche_result &r) {
                                   // The array is computed anew each time the property is read, so
                                   // code that needs it more than once should keep it.
                                   py::array_t<double> rates({py::ssize_t{r.tally.rounds}, py::ssize_t{input_bits},
                                                              py::ssize_t{output_bits}});
                                   double *out = rates.mutable_data();
                                   const auto samples = static_cast<double>(r.config.samples);
                                   for (std::size_t index = 0; index < r.tally.flips.size(); ++index) {
                                       // The divisor is a double, so the division is not an
                                       // integer one: 512 flips in 1024 samples give 0.5. The
                                       // parameter's range starts at 1 sample, which keeps it from
                                       // being zero.
                                       out[index] = r.tally.flips[index] / samples;
                                   }
                                   return rates;
                               })
        .def_property_readonly("threads_used", [](const avalanche_result &r) { return r.threads_used; })
        .def_property_readonly_static("PASS_LEVEL", [](const py::object &) { return pass_level; })
        .def(
            "_repr_html_",
            [](const avalanche_result &r) {
                // The thread count comes from the stored result, while the implementation's name
                // is asked for at the moment of display.
                return cli::result_html("Diffusion", cli::analysis_svg(r),
                                        cli::analysis_text(r, {r.threads_used, avalanche_implementation()}));
            },
            "The result as the report's section shows it: its picture and the command's text.");
    bind_described<lane_pair>(module, "LanePair", "An input and an output of the lane multiply.");
    bind_described<lane_best>(module, "LaneBest", "A row's or column's largest entry and its first partner.");
    bind_described<lane_extreme>(module, "LaneExtreme", "A table's largest entry beside the trivial ones.");
    bind_described<single_bit_differential>(module, "SingleBitDifferential",
                                            "A single-bit input difference's best output.");
    bind_described<single_bit_linear>(module, "SingleBitLinear", "A single-bit output mask's best input mask.");
    bind_described<lane_differential_part>(module, "DifferentialFacts", "The difference table's facts.");
    bind_described<lane_linear_part>(module, "LinearFacts", "The linear table's facts.");
    auto component_class =
        bind_described<lane_sbox_facts>(module, "ComponentReport", "The lane multiply's tables (lanemix component).");
    // The null pointer stands for "no picture", so the notebook shows the text alone. The lambda
    // is there because component_text() takes more than the result.
    show_as_html<lane_sbox_facts>(component_class, "The lane multiply as an S-box", nullptr,
                                  [](const lane_sbox_facts &f) { return cli::component_text(f, f.threads_used, -1); });
    // The two methods compute a row or column when called, for the multiplier stored in the
    // report, so the tables themselves need not be kept in it.
    component_class
        .def(
            "ddt_row",
            [](const lane_sbox_facts &f, std::uint32_t a) {
                // A negative Python int does not get this far, since the conversion to an unsigned
                // type refuses it; the test has just the upper end to cover.
                if (a > 0xFFFF) {
                    throw std::invalid_argument("a: '" + std::to_string(a) + "' is out of range 0..65535");
                }
                return ddt_row_of(f.sbox.multiplier, lane_bits, a);
            },
            py::kw_only(), "a"_a)
        .def(
            "lat_column",
            [](const lane_sbox_facts &f, std::uint32_t b) {
                // The same bound as for `a`, as the output mask is a 16-bit lane value too.
                if (b > 0xFFFF) {
                    throw std::invalid_argument("b: '" + std::to_string(b) + "' is out of range 0..65535");
                }
                return lat_column_of(f.sbox.multiplier, lane_bits, b);
            },
            py::kw_only(), "b"_a);
    bind_described<rotational_part>(module, "RotationalRelation", "A rotation's agreement by round.");
    bind_described<weak_key_class>(module, "WeakKeyClass", "The keys fixed by a rotation.");
    bind_described<relation_part>(module, "RoundKeyRelation", "A relation of the round keys and what it implies.");
    bind_described<relation_search>(module, "RelationSearch", "The search of the round keys' relations.");
    auto symmetry_class = bind_described<symmetry_result>(
        module, "SymmetryReport", "Rotations, weak keys and round-key relations (lanemix symmetry).");
    show_as_html<symmetry_result>(symmetry_class, "Symmetries", cli::symmetry_svg,
                                  [](const symmetry_result &r) { return cli::symmetry_text(r, r.threads_used); });
    bind_described<differential_check>(module, "DifferentialCheck", "A characteristic followed through the cipher.");
    bind_described<hull_measurement>(module, "HullMeasurement", "A linear hull's correlations over keys.");
    bind_described<trail_round_part>(module, "TrailRound", "A round of a characteristics' search.");
    auto trails_class = bind_described<trails_report>(module, "TrailsReport",
                                                      "The least-weight characteristics by round (lanemix trails).");
    show_as_html<trails_report>(trails_class, "Differential and linear characteristics", cli::trails_svg,
                                cli::trails_text);
    bind_described<differential_measured>(module, "DifferentialMeasured",
                                          "A differential measured through the cipher.");
    bind_described<hull_measured>(module, "HullMeasured", "A hull measured through the cipher.");
    bind_described<figure_row_part>(module, "DifferentialFigure", "A round's differential or hull.");
    auto differentials_class = bind_described<differentials_report>(
        module, "DifferentialsReport", "Differentials and hulls by round (lanemix differentials).");
    show_as_html<differentials_report>(differentials_class, "Differentials and linear hulls", cli::differentials_svg,
                                       cli::differentials_text);
    bind_described<integral_round>(module, "IntegralRound", "A round's balanced bits, measured and proven.");
    bind_described<cube_row>(module, "CubeRow", "A cube of the search, its reach measured and proven.");
    bind_described<data_reach>(module, "DataReach", "The reach at a data size.");
    bind_described<integral_search_part>(module, "IntegralSearch", "The search of cubes by dimension.");
    bind_described<trail_margins>(module, "TrailMargins", "The characteristics' margins beside.");
    auto integral_class =
        bind_described<integral_report>(module, "IntegralReport", "Balanced bits over cubes (lanemix integral).");
    show_as_html<integral_report>(integral_class, "Integral distinguishers", cli::integral_svg, cli::integral_text);
    bind_described<trail_scan_entry>(module, "TrailScanEntry", "A variant's least weights by round.");
    auto trail_scan_class = bind_described<trail_scan_report>(
        module, "TrailScanReport", "Variants by their characteristics (lanemix trails --scan).");
    // The scan's renderers take the config and the entries as separate arguments, so two small
    // lambdas adapt them to the one-argument form that show_as_html() expects.
    show_as_html<trail_scan_report>(
        trail_scan_class, "Variants by their characteristics",
        [](const trail_scan_report &r) { return cli::trail_scan_svg(r.config, r.entries); },
        [](const trail_scan_report &r) { return cli::trail_scan_text(r.config, r.entries); });
    // Keyword-only, as are the other analyses: several of the arguments are integers side by side,
    // and in a positional call rotation and rounds could change places unnoticed.
    module.def("avalanche", &avalanche, py::kw_only(), "multiplier"_a, "rotation"_a, "rounds"_a, "key_schedule"_a,
               "samples"_a, "seed"_a, "threads"_a);
    module.def("component", &facts_of, py::kw_only(), "multiplier"_a, "threads"_a);
    // The function form for a multiplier without a report. It does not test `a` itself; "a" and
    // "b" have rows in range_of(), so check_number() can be asked beforehand.
    module.def("ddt_row",
               [](std::uint16_t multiplier, std::uint32_t a) { return ddt_row_of(multiplier, lane_bits, a); });
    module.def("lat_column",
               [](std::uint16_t multiplier, std::uint32_t b) { return lat_column_of(multiplier, lane_bits, b); });
    module.def("trails", &trails, py::kw_only(), "multiplier"_a, "rotation"_a, "rounds"_a, "key_schedule"_a, "kinds"_a,
               "time_limit"_a, "verify"_a, "seed"_a, "threads"_a);
    module.def("symmetry", &symmetry, py::kw_only(), "multiplier"_a, "rotation"_a, "rounds"_a, "key_schedule"_a,
               "samples"_a, "seed"_a, "threads"_a);
    module.def("differentials", &differentials, py::kw_only(), "multiplier"_a, "rotation"_a, "rounds"_a,
               "key_schedule"_a, "kinds"_a, "input"_a, "output"_a, "cut"_a, "states"_a, "paths"_a, "trail_time_limit"_a,
               "verify"_a, "seed"_a, "threads"_a);
    // The keyword `trails` arrives in the parameter trails_seconds. `cube` has no default, so a
    // caller without one passes None, which turns the search on.
    module.def("integral", &integral, py::kw_only(), "multiplier"_a, "rotation"_a, "rounds"_a, "key_schedule"_a,
               "cube"_a, "max_dimension"_a, "trials"_a, "seed"_a, "independent_subkeys"_a, "trails"_a, "threads"_a);
    module.def("trail_scan", &trail_scan, py::kw_only(), "multipliers"_a, "rotations"_a, "rounds"_a, "kinds"_a,
               "time_limit"_a, "threads"_a);
    bind_described<attack_run>(module, "AttackRun", "One run of an attack on its own secret key.");
    bind_described<attack_prediction>(module, "AttackPrediction", "The queries and success the model predicts.");
    bind_described<extrapolation_row>(module, "ExtrapolationRow", "An attack's cost extrapolated to more rounds.");
    auto attack_class =
        bind_described<attack_report>(module, "AttackReport", "Key recovery on reduced rounds (lanemix attack).");
    show_as_html<attack_report>(attack_class, "Key-recovery attack", nullptr, cli::attack_text);
    bind_described<evaluation_share>(module, "EvaluationShare", "An analysis's share of the report's budget.");
    bind_described<summary_row>(module, "SummaryRow", "A technique's row of the report's summary table.");
    bind_described<evaluation_attack>(module, "EvaluationAttack", "An attack kind as the report ran it.");
    bind_described<evaluation_report>(module, "EvaluationReport",
                                      "Every analysis of a variant within a budget (lanemix report).")
        .def("_repr_html_", &cli::report_fragment_html, "The report's sections, for a notebook.")
        .def("to_html", &cli::report_html, "The program's page (--html), byte for byte.")
        .def("summary_text", &cli::report_text, "The program's text: the summary table and the run.");
    module.def("report", &evaluation, py::kw_only(), "multiplier"_a, "rotation"_a, "rounds"_a, "key_schedule"_a,
               "budget"_a, "margin"_a, "seed"_a, "threads"_a);
    // `input`, `output` and `weight` have no defaults and must be passed, with None for a value
    // that is not given.
    module.def("attack", &attack, py::kw_only(), "multiplier"_a, "rotation"_a, "rounds"_a, "key_schedule"_a, "kind"_a,
               "keys"_a, "seed"_a, "factor"_a, "budget"_a, "hulls"_a, "input"_a, "output"_a, "weight"_a,
               "trail_time_limit"_a, "threads"_a);
    // The kinds of key recovery, from the table the program reads too.
    py::class_<attack_kind_entry>(module, "AttackKind")
        .def_property_readonly("name", [](const attack_kind_entry &entry) { return std::string(entry.name); })
        .def_property_readonly("min_rounds", [](const attack_kind_entry &entry) { return entry.min_rounds; })
        .def_property_readonly("takes_given", [](const attack_kind_entry &entry) { return entry.takes_given; });
    module.def("attack_kinds", [] {
        const auto kinds = attack_kinds();
        // Copies the table's entries into a vector, which pybind11 can turn into a Python list;
        // the list's objects are then independent of the table.
        return std::vector<attack_kind_entry>(kinds.begin(), kinds.end());
    });
    module.def("attack_kind_choices", &attack_kind_choices);
    // hardware_concurrency() may return 0 when the count is unknown, so the result is raised to at
    // least one thread.
    module.def("hardware_threads", [] { return std::max(1U, std::thread::hardware_concurrency()); });
}
