/*
 * Turns commands and slots into wire bytes and back, filters what arrives from other machines, and
 * runs what passes through the handler table. Incoming bytes are first decoded, then checked
 * against a scheme's table and the players the sender may speak for; a refused command has its
 * code zeroed. Execution looks the number up again and skips that zero, so a refused command keeps
 * its place in the turn without effect.
 */
#include "session/game_command.h"

#include "platform/le_bytes.h"

constinit std::array<Slot<GameCommandHandler>, kGameCommandCount> gameCommandHandlers{};

void gameCommandWrite(const GameCommand& command, std::span<uint8_t, kGameCommandSize> out) {
    storeLe32(out.data() + 0x00, command.code);
    storeLe32(out.data() + 0x04, command.first);
    storeLe32(out.data() + 0x08, command.second);
    storeLe32(out.data() + 0x0c, command.third);
}

GameCommand gameCommandRead(std::span<const uint8_t, kGameCommandSize> in) {
    return {loadLe32(in.data() + 0x00), loadLe32(in.data() + 0x04), loadLe32(in.data() + 0x08),
            loadLe32(in.data() + 0x0c)};
}

void commandSlotWrite(const CommandSlot& slot, std::span<uint8_t, kCommandSlotSize> out) {
    storeLe32(out.data() + 0x00, slot.header.kind);
    storeLe32(out.data() + 0x04, slot.header.machineId);
    storeLe32(out.data() + 0x08, slot.header.sequence);
    storeLe32(out.data() + 0x0c, slot.header.check);
    gameCommandWrite(slot.command, out.subspan<kCommandSlotHeaderSize, kGameCommandSize>());
}

std::optional<CommandSlot> commandSlotRead(std::span<const uint8_t> bytes) {
    // Must come before the fixed-size view below, since taking 32 bytes from a shorter span is
    // undefined.
    if (bytes.size() < kCommandSlotSize) return std::nullopt;
    const auto slot = bytes.first<kCommandSlotSize>();
    CommandSlot read;
    read.header = {loadLe32(slot.data() + 0x00), loadLe32(slot.data() + 0x04), loadLe32(slot.data() + 0x08),
                   loadLe32(slot.data() + 0x0c)};
    read.command = gameCommandRead(slot.subspan<kCommandSlotHeaderSize, kGameCommandSize>());
    return read;
}

CommandVerdict commandCheckIncoming(const CommandScheme& scheme, const GameCommand& command, uint32_t allowedPlayers) {
    const uint32_t number = gameCommandNumber(command);
    // Tested ahead of the table, which has no row 0 and would report an empty command as
    // unknownNumber.
    if (number == 0) return CommandVerdict::empty;
    if (!scheme.row(number)) return CommandVerdict::unknownNumber;
    const uint32_t player = gameCommandPlayer(command);
    // The range test guards the shift, as the player byte can reach 255 and shifting a 32-bit
    // value by 32 or more is undefined. With allowedPlayers 0x04, player 2 passes, while player 3
    // gives 0x08 and is refused.
    if (player >= kMaxCommandPlayers || (allowedPlayers & (1u << player)) == 0) return CommandVerdict::badPlayer;
    return CommandVerdict::accepted;
}

std::optional<CommandSlot> commandReadClientSlot(const CommandScheme& scheme, std::span<const uint8_t> message,
                                                 uint32_t senderPlayer, CommandVerdict* verdict) {
    std::optional<CommandSlot> slot = commandSlotRead(message);
    if (!slot || slot->header.kind != scheme.slotKind) return std::nullopt;
    // A sender outside 0..7 gets an empty mask, so no command of its slot can be accepted.
    const uint32_t allowed = senderPlayer < kMaxCommandPlayers ? 1u << senderPlayer : 0;
    const CommandVerdict found = commandCheckIncoming(scheme, slot->command, allowed);
    // Only the code is cleared: the arguments of an empty command are never read.
    if (found != CommandVerdict::accepted) slot->command.code = 0;
    // Written only when a slot is returned; after a cut or foreign message the caller's verdict
    // keeps its old value.
    if (verdict != nullptr) *verdict = found;
    return slot;
}

std::optional<uint32_t> commandReadTurnSlots(const CommandScheme& scheme, std::span<const uint8_t> message,
                                             uint32_t allowedPlayers, std::span<CommandSlot, kMaxTurnSlots> slots) {
    const std::optional<CommandSlot> first = commandSlotRead(message);
    if (!first || (first->header.kind & 0xffff) != scheme.turnType) return std::nullopt;
    // A kind word of 0x00030020 means turn type 0x20 with 3 slots.
    const uint32_t count = first->header.kind >> 16;
    // Whole slots are counted by division: 100 bytes hold 3, so a count of 3 passes and 4 fails.
    // Extra bytes at the end are ignored.
    if (count == 0 || count > kMaxTurnSlots || message.size() / kCommandSlotSize < count) return std::nullopt;
    for (uint32_t i = 0; i < count; ++i) {
        // Always holds a value, because the length test above leaves at least 32 bytes from each
        // slot's start.
        CommandSlot slot = *commandSlotRead(message.subspan(i * kCommandSlotSize));
        if (commandCheckIncoming(scheme, slot.command, allowedPlayers) != CommandVerdict::accepted) {
            slot.command.code = 0;
        }
        // Entries from count upward are not touched, so the caller must go by the returned count.
        slots[i] = slot;
    }
    return count;
}

CommandVerdict cmdCheckIncoming(const GameCommand& command, uint32_t allowedPlayers) {
    return commandCheckIncoming(kGameCommandScheme, command, allowedPlayers);
}

std::optional<CommandSlot> cmdReadClientSlot(std::span<const uint8_t> message, uint32_t senderPlayer,
                                             CommandVerdict* verdict) {
    return commandReadClientSlot(kGameCommandScheme, message, senderPlayer, verdict);
}

std::optional<uint32_t> cmdReadTurnSlots(std::span<const uint8_t> message, uint32_t allowedPlayers,
                                         std::span<CommandSlot, kMaxTurnSlots> slots) {
    return commandReadTurnSlots(kGameCommandScheme, message, allowedPlayers, slots);
}

bool cmdSetHandler(GameCommandNumber number, GameCommandHandler* handler) {
    const std::optional<uint32_t> row = gameCommandRow(static_cast<uint32_t>(number));
    if (!row) return false;
    gameCommandHandlers[*row].set(handler);
    return true;
}

GameCommandHandler* cmdHandler(uint32_t number) {
    const std::optional<uint32_t> row = gameCommandRow(number);
    if (!row) return nullptr;
    return gameCommandHandlers[*row].get();
}

bool commandRun(std::span<const Slot<GameCommandHandler>> handlers, std::optional<uint32_t> (*row)(uint32_t number),
                const GameCommand& command) {
    const uint32_t player = gameCommandPlayer(command);
    if (player >= kMaxCommandPlayers) return false;
    // Number 0 has no row, so emptied commands drop out here without a test of their own.
    const std::optional<uint32_t> at = row(gameCommandNumber(command));
    // The table and the handler span arrive separately, so a row is checked against the span's
    // size before use.
    if (!at || *at >= handlers.size()) return false;
    // Read once into a local, so the pointer tested is the one called even if another thread
    // installs a handler meanwhile.
    GameCommandHandler* handler = handlers[*at].get();
    if (handler == nullptr) return false;
    handler(static_cast<int32_t>(player), command.first, command.second, command.third);
    return true;
}

bool cmdExecute(const GameCommand& command) { return commandRun(gameCommandHandlers, gameCommandRow, command); }
