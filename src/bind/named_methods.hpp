// Named methods that need their module's Globals.
//
// A method is a named function in its file's namespace, so backtraces,
// profilers and ctags name it. One that reads the module's names takes the
// module's Globals as its first parameter, and is registered through
// bind_front, which fixes that first parameter (and any further leading ones,
// e.g. a table entry) at registration:
//
//     py::object copy_object(const Globals& g, py::object self, py::object new_name);
//     ...
//     c.def("copy_object", bind_front(&copy_object, c.globals()), py::arg("new_name"), doc);
//
// Unlike std::bind_front, the result has a plain call signature (the
// function's remaining parameters), which native_function.hpp reads for the
// parameters a call binds by position and for the signature help() shows.
#pragma once

#include <cstddef>
#include <tuple>
#include <utility>

namespace korvo::bind {

namespace detail {
template <class... T>
struct types {};

// The parameters after the first N.
template <std::size_t N, class... P, std::size_t... I>
types<std::tuple_element_t<N + I, std::tuple<P...>>...> rest_of(std::index_sequence<I...>);

template <class R, class Rest>
struct front_bound;
template <class R, class... A>
struct front_bound<R, types<A...>> {
    template <class F, class... B>
    static auto make(F f, B... bound) {
        return [f, bound...](A... a) -> R { return f(bound..., std::forward<A>(a)...); };
    }
};
}  // namespace detail

// f with its first sizeof...(B) parameters fixed to copies of `bound`.
template <class R, class... P, class... B>
auto bind_front(R (*f)(P...), B... bound) {
    static_assert(sizeof...(B) <= sizeof...(P), "more values than parameters");
    using Rest = decltype(detail::rest_of<sizeof...(B), P...>(std::make_index_sequence<sizeof...(P) - sizeof...(B)>()));
    return detail::front_bound<R, Rest>::make(f, std::move(bound)...);
}

}  // namespace korvo::bind
