// The reports of analysis/ as Python objects: each described type a class
// whose attributes are the fields of its description (analysis/common/
// describe.h), read through it on access, and whose to_json() is the
// program's JSON writer. No field is named here.
#ifndef LANEMIX_PYTHON_BOUND_REPORTS_H
#define LANEMIX_PYTHON_BOUND_REPORTS_H

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "analysis/common/describe.h"
#include "support/json_describe.h"

namespace lanemix::python {

namespace py = pybind11;

// Finds one field of a description and converts it, keeping `owner` (the
// object described) alive as long as a part of it that points into it.
class field_finder {
  public:
    field_finder(std::string_view wanted, py::handle owner) : wanted_(wanted), owner_(owner) {}

    void line(int /*indent*/) {}
    template <class T> void field(std::string_view name, const T &value, const analysis::shape & /*shape*/ = {})
    {
        take(name, value);
    }
    template <class T> void extra(std::string_view name, const T &value) { take(name, value); }

    [[nodiscard]] bool found() const { return found_; }
    [[nodiscard]] py::object result() const { return result_; }

  private:
    template <class T> void take(std::string_view name, const T &value)
    {
        if (!found_ && name == wanted_) {
            found_ = true;
            result_ = convert(value);
        }
    }

    template <class T> py::object convert(const T &value)
    {
        if constexpr (support::json_described<T>) {
            py::object object = py::cast(value, py::return_value_policy::copy);
            py::detail::keep_alive_impl(object, owner_);
            return object;
        } else if constexpr (support::is_optional<T>::value) {
            return value ? convert(*value) : py::none();
        } else if constexpr (support::is_variant<T>::value) {
            return std::visit([&](const auto &each) { return convert(each); }, value);
        } else if constexpr (std::is_same_v<T, std::monostate>) {
            return py::none();
        } else if constexpr (std::is_same_v<T, analysis::key_in_bytes>) {
            return py::bytes(reinterpret_cast<const char *>(value.bytes.data()), value.bytes.size());
        } else if constexpr (std::is_same_v<T, analysis::hex_word>) {
            return py::int_(value.value);
        } else if constexpr (std::is_same_v<T, analysis::spelled_list>) {
            return py::cast(value.values);
        } else if constexpr (std::is_convertible_v<const T &, std::string_view>) {
            return py::str(std::string(std::string_view(value)));
        } else if constexpr (std::ranges::range<T>) {
            py::list list;
            for (const auto &each : value) {
                list.append(convert(each));
            }
            return list;
        } else {
            return py::cast(value);
        }
    }

    std::string_view wanted_;
    py::handle owner_;
    bool found_ = false;
    py::object result_;
};

// The names of a description's fields, in its order.
class field_names {
  public:
    void line(int /*indent*/) {}
    template <class T> void field(std::string_view name, const T & /*value*/, const analysis::shape & /*shape*/ = {})
    {
        names.emplace_back(name);
    }
    template <class T> void extra(std::string_view name, const T & /*value*/) { names.emplace_back(name); }
    std::vector<std::string> names;
};

// A class for a described type: its fields as attributes, dir() listing
// them, to_json() the program's JSON of it.
template <class T> py::class_<T> bind_described(py::module_ &module, const char *name, const char *doc)
{
    py::class_<T> cls(module, name, doc);
    cls.def("__getattr__", [](py::object self, const std::string &wanted) {
        field_finder finder(wanted, self);
        describe(self.cast<const T &>(), finder);
        if (!finder.found()) {
            throw py::attribute_error("'" + std::string(py::str(self.get_type().attr("__name__"))) +
                                      "' object has no attribute '" + wanted + "'");
        }
        return finder.result();
    });
    cls.def("__dir__", [](const T &self) {
        field_names names;
        describe(self, names);
        return names.names;
    });
    cls.def(
        "fields",
        [](const T &self) {
            field_names names;
            describe(self, names);
            return names.names;
        },
        "The names of the fields, in the report's order.");
    cls.def(
        "to_json", [](const T &self) { return support::described_json(self); },
        "The program's JSON of this, byte for byte (with its closing newline).");
    return cls;
}

} // namespace lanemix::python

#endif
