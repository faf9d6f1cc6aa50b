// Keeps a copy of whole routine tables (structs of Slots) and puts them back
// when it goes, for a fixture whose set-up runs a unit's installer that fills
// many slots of several tables at once: the next case of the process finds
// every slot as this one did. Made and ended while no other thread reads
// the tables (timers stopped).
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <tuple>
#include <type_traits>

template <class... Tables>
class TableRestore {
public:
    explicit TableRestore(Tables&... tables) : tables_(tables...) {
        save(std::index_sequence_for<Tables...>{});
    }
    ~TableRestore() { restore(std::index_sequence_for<Tables...>{}); }
    TableRestore(const TableRestore&) = delete;
    TableRestore& operator=(const TableRestore&) = delete;

private:
    // A table of slots is routine addresses and nothing that owns memory, so
    // its bytes are all there is to it.
    static_assert((std::is_standard_layout_v<Tables> && ...));
    static_assert((std::is_trivially_destructible_v<Tables> && ...));

    template <std::size_t... I>
    void save(std::index_sequence<I...>) {
        (std::memcpy(std::get<I>(saved_).data(), static_cast<const void*>(&std::get<I>(tables_)),
                     sizeof(Tables)),
         ...);
    }
    template <std::size_t... I>
    void restore(std::index_sequence<I...>) {
        (std::memcpy(static_cast<void*>(&std::get<I>(tables_)), std::get<I>(saved_).data(), sizeof(Tables)), ...);
    }

    std::tuple<Tables&...> tables_;
    std::tuple<std::array<std::byte, sizeof(Tables)>...> saved_;
};
