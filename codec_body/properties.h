// The property answers, as data: every answer depends on the id only, and an
// id that a table does not list is answered with 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zub::body {

struct PropertyAnswer {
    std::uint32_t id;
    std::uint32_t answer;
};

inline constexpr PropertyAnswer kPcmProperties[] = {{1, 3}, {2, 2}, {35, 2}};
inline constexpr PropertyAnswer kAudioProperties[] = {{1, 3}, {2, 2}, {35, 2}, {48, 1}};
inline constexpr PropertyAnswer kVideoProperties[] = {
    {1, 1}, {33, 1}, {49, 1}, {50, 1}, {96, 1}, {99, 1}, {2, 2}, {52, 66}};

template <std::size_t Count>
constexpr std::uint32_t property_answer(const PropertyAnswer (&table)[Count], std::uint32_t id) {
    for (const PropertyAnswer& entry : table) {
        if (entry.id == id) return entry.answer;
    }
    return 0;
}

}  // namespace zub::body
