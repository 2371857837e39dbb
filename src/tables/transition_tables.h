// The two call-order transition tables: table 0 for the first protocol (every
// instance starts there), table 1 for the second.
//
// Each table is a list of entries, grouped by operation, each group ending in
// a terminator, plus an index naming the first entry of every operation 0..10.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace inkband {

struct TransitionEntry {
  int16_t fromState;
  int16_t toState;
  int16_t result; // 0 for a transition, -256 for the terminator
  int16_t reserved;
};
static_assert(sizeof(TransitionEntry) == 8);

inline constexpr int kOperationCount = 11;
inline constexpr int16_t kRefusedResult = -256;

// One real transition, and the end of an operation's group.
constexpr TransitionEntry Step(int16_t fromState, int16_t toState) {
  return {fromState, toState, 0, 0};
}
inline constexpr TransitionEntry kTerminator{-1, -1, kRefusedResult, 0};

template <size_t N> struct TransitionTable {
  std::array<TransitionEntry, N> entries;
  std::array<int16_t, kOperationCount> index; // first entry of each operation
};

// clang-format off
// First protocol: states 0..7.
inline constexpr TransitionTable<23> kTransitionTable0{
    {{
        Step(0, 1),  kTerminator,                           // 0
        Step(1, 2),  kTerminator,                           // 1: OutputInitTwo
        kTerminator,                                        // 2
        Step(2, 3),  kTerminator,                           // 3: OutputInitPart
        Step(3, 4),  kTerminator,                           // 4: OutputProduce(Two)
        Step(4, 3),  Step(5, 6),  Step(7, 2),  kTerminator, // 5: OutputComplete
        Step(3, 7),  Step(6, 7),  kTerminator,              // 6: OutputFlush
        Step(3, 5),  Step(6, 5),  kTerminator,              // 7
        kTerminator,                                        // 8: OutputFormFeed
        kTerminator,                                        // 9
        Step(2, 0),  kTerminator,                           // 10
    }},
    {0, 2, 4, 5, 7, 9, 13, 16, 19, 20, 21},
};

// Second protocol: states 8..19.
inline constexpr TransitionTable<30> kTransitionTable1{
    {{
        Step(8, 9),   kTerminator,                              // 0
        Step(9, 10),  kTerminator,                              // 1: OutputInitTwo
        kTerminator,                                            // 2
        Step(10, 11), kTerminator,                              // 3: OutputInitPart
        Step(11, 12), kTerminator,                              // 4: OutputProduce(Two)
        Step(12, 11), Step(13, 14), Step(15, 10), Step(17, 18), // 5: OutputComplete
            Step(16, 19), kTerminator,
        Step(10, 16), Step(18, 16), kTerminator,                // 6: OutputFlush
        Step(10, 17), Step(18, 17), kTerminator,                // 7
        Step(11, 15), Step(14, 15), kTerminator,                // 8: OutputFormFeed
        Step(11, 13), Step(14, 13), kTerminator,                // 9
        Step(9, 8),   Step(19, 8),  kTerminator,                // 10
    }},
    {0, 2, 4, 5, 7, 9, 15, 18, 21, 24, 27},
};
// clang-format on

// The index must name the entry right after the previous operation's
// terminator, every group must end in a terminator, and no state may appear
// twice in one group.
template <size_t N> consteval bool IsWellFormed(const TransitionTable<N> &table) {
  size_t pos = 0;
  for (int op = 0; op < kOperationCount; ++op) {
    if (table.index[op] != static_cast<int16_t>(pos))
      return false;
    const size_t first = pos;
    while (pos < N && table.entries[pos].fromState != -1) {
      const TransitionEntry &e = table.entries[pos];
      if (e.result != 0 || e.reserved != 0 || e.toState < 0)
        return false;
      for (size_t k = first; k < pos; ++k)
        if (table.entries[k].fromState == e.fromState)
          return false;
      ++pos;
    }
    if (pos == N || table.entries[pos].toState != -1 ||
        table.entries[pos].result != kRefusedResult || table.entries[pos].reserved != 0)
      return false;
    ++pos;
  }
  return pos == N;
}
static_assert(IsWellFormed(kTransitionTable0));
static_assert(IsWellFormed(kTransitionTable1));

} // namespace inkband
