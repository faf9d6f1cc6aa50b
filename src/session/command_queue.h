// This machine's outgoing game commands.
//
// In a network game no input handler changes the world itself: it posts a
// command here, the lockstep exchange takes one command per turn into the
// slot it sends (or, on the host, into the host's own slot), and every
// machine runs the turn's commands alike. A burst of input therefore spreads
// over several turns, one command a turn, oldest first; the queue holds 16,
// and a command posted while it is full is lost without a report.
//
// In a single-player game the same input handlers run the command's handler
// at once with the local player instead; `cmdIssue` makes that choice.
//
// Threads: posting and the queued test run on the main thread inside input
// dispatch, taking runs inside the simulation tick or inside the closing
// statistics' tick, which also runs on the timer thread. Every one of these
// holds the game lock, so the queue has no lock of its own, and none of its
// routines may be called without the game lock held.
#pragma once

#include <array>
#include <cstdint>

#include "session/game_command.h"

// A queue of outgoing commands in posting order, the form the game's and the
// menus' queues share, with the three routines that work on any of them.
template <uint32_t Length>
struct CommandQueueOf {
    std::array<GameCommand, Length> entries{};  // oldest first
    uint32_t count = 0;                         // 0..Length
};

// Appends the command; a full queue drops it.
template <uint32_t Length>
void commandQueuePost(CommandQueueOf<Length>& queue, const GameCommand& command) {
    if (queue.count >= Length) return;
    queue.entries[queue.count] = command;
    ++queue.count;
}

// Moves the oldest command into the slot's command and the rest up by one.
// With nothing queued only the slot's code word becomes 0 (an empty command);
// its argument words keep what they held.
template <uint32_t Length>
void commandQueuePop(CommandQueueOf<Length>& queue, CommandSlot& slot) {
    if (queue.count == 0) {
        slot.command.code = 0;
        return;
    }
    // A count beyond the entries could only come from a fault elsewhere;
    // clamping keeps the moves inside the array.
    const uint32_t count = queue.count < Length ? queue.count : Length;
    slot.command = queue.entries[0];
    for (uint32_t i = 1; i < count; ++i) queue.entries[i - 1] = queue.entries[i];
    queue.count = count - 1;
}

// True when a queued command has this code word and value as its first,
// second or third argument.
template <uint32_t Length>
bool commandQueueHolds(const CommandQueueOf<Length>& queue, uint32_t code, uint32_t value) {
    const uint32_t count = queue.count < Length ? queue.count : Length;
    for (uint32_t i = 0; i < count; ++i) {
        const GameCommand& queued = queue.entries[i];
        if (queued.code != code) continue;
        if (queued.first == value || queued.second == value || queued.third == value) return true;
    }
    return false;
}

inline constexpr uint32_t kGameCommandQueueLength = 16;

using GameCommandQueue = CommandQueueOf<kGameCommandQueueLength>;

extern GameCommandQueue gameCommandQueue;

// Appends {(number << 8) | localPlayerIndex, first, second, third}. A full
// queue drops the command. It does not look at netMode: only a network game
// posts.
void cmdPost(GameCommandNumber number, uint32_t first, uint32_t second, uint32_t third);

// Moves the oldest queued command into the slot's command and the rest up by
// one. With nothing queued only the slot's code word becomes 0 (an empty
// command); its argument words keep what they held.
void cmdPop(CommandSlot& slot);

// True when, in a network game, a command of this number from the local
// player is queued with value as its first, second or third argument; always
// false in a single-player game.
bool cmdIsQueued(GameCommandNumber number, uint32_t value);

// Issues a command of the local player the way every input handler does: in
// a network game (netMode & 3) it is posted; in a single-player game its
// handler runs at once with (localPlayerIndex, first, second, third).
void cmdIssue(GameCommandNumber number, uint32_t first, uint32_t second, uint32_t third);

// Forgets every queued command. A session start calls it, so that nothing
// posted in an earlier game reaches the next one.
void cmdQueueClear();
