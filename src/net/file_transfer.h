// The file transfer: one block of bytes at a time, pulled in 232-byte chunks
// from the machine that offers it (the host, during the game set-up: the
// catalogue, a level, a map, a campaign, the participants' portraits).
//
// Every machine can offer one block (packetOfferData). A client that expects
// one arms an incoming transfer (packetTransferArm); the receive task then
// asks the host for the chunk at offset 0, allocates the block from the heap
// when the first chunk tells its total size, and asks for each following
// chunk as soon as the previous one is in. A lost request or chunk is asked
// for again every 4 runs of the task (32 ms). The offering machine answers
// every request from its own receive task. The main thread polls
// packetTransferDone, unpacks the block, frees it and ends the transfer with
// packetTransferReset.
//
// Both message kinds come from the wire and are checked before use:
// - a request is served only from a participant (machine id and address)
//   and only for an offset inside the offered block; the answer never reads
//   past the block;
// - a chunk is taken only from the host (machine id and IPv4 address), only
//   for the offset that is missing next and the total the block was made
//   with; the first chunk must be the one at offset 0, and its total must be
//   a non-zero multiple of 4 of at most kTransferMaxBytes. Everything else is
//   ignored, so nothing is ever written outside the block.
// A half-received block never reaches the receiver: packetTransferDone gives
// a block out only when every byte is in, and re-arming or resetting frees a
// block that was never given out.
//
// Blocks travel as opaque bytes; no name of a file is on the wire, and the
// receiver unpacks the block in memory.
//
// Threads: the main thread offers, arms, polls and resets, each under the
// packet lock (so an offer withdrawn or a block freed is never in use by the
// task once the call returns); the receive task serves both kinds and makes
// the repeated requests under the same lock.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/services.h"
#include "session/panel_gauges.h"

inline constexpr uint32_t kChunkDataBytes = 232;
// MsgDataChunk: 0x10 offset of the chunk in the block, 0x14 total size of
// the block, 0x18 min(232, total - offset) valid data bytes.
inline constexpr uint32_t kChunkOffset = 0x10;
inline constexpr uint32_t kChunkTotal = 0x14;
inline constexpr uint32_t kChunkData = 0x18;
// MsgChunkRequest: 0x10 the offset asked for.
inline constexpr uint32_t kRequestOffset = 0x10;

// Runs of the receive task between repeated requests.
inline constexpr uint32_t kTransferRepeatRuns = 4;
// What a request adds to the asking participant's time-out, and a chunk to
// hostWatchdog (both in GUI ticks), up to kAliveCeiling: a long transfer
// keeps its peers alive without pushing a later time-out hours away.
inline constexpr uint32_t kAliveRaise = 0x40;
inline constexpr uint32_t kAliveCeiling = 0x140;
// The largest block a machine takes: a third of the heap, far above any
// packed level, map, campaign or catalogue.
inline constexpr uint32_t kTransferMaxBytes = 0x2000000;

enum class TransferStage : uint32_t {
    None,       // no transfer
    Armed,      // waiting for the first chunk; the block is not yet allocated
    Receiving,  // the block exists; complete when left is 0
};

struct NetTransferState {
    // Offered: null (size 0) when nothing is.
    const uint8_t* offered;
    uint32_t offeredSize;
    // Incoming.
    TransferStage stage;
    uint8_t* buffer;  // from memAlloc, once the first chunk told the size
    uint32_t size;    // the block's total size (1 while armed)
    uint32_t left;    // bytes still missing (1 while armed)
    uint32_t countdown;  // runs until the next repeated request; 0 = none pending
    bool handedOut;      // packetTransferDone gave the block to the receiver, who frees it
};

extern NetTransferState netTransferState;

// A complete block; the receiver frees it (memFree) once it has unpacked it.
struct TransferBlock {
    uint8_t* data;
    uint32_t size;
};

// Offers size bytes at data to every participant that asks; (nullptr, 0)
// withdraws the offer. A new offer replaces the old one. The caller owns the
// memory and may free it once it has withdrawn (or replaced) the offer.
void packetOfferData(const uint8_t* data, uint32_t size);
// Arms an incoming transfer: the first request (offset 0) goes out at the
// end of the next run of the receive task. A block in progress that was
// never given out is freed.
void packetTransferArm();
// The block when every byte of it is in; empty while the transfer is not
// armed, waits for its first chunk or misses bytes. Changes nothing but
// marks the block as given out.
std::optional<TransferBlock> packetTransferDone();
// Ends the incoming transfer. A block given out by packetTransferDone is the
// receiver's and is not freed here; one never given out (a transfer cut
// before it was complete) is freed.
void packetTransferReset();

// A checked MsgDataChunk or MsgChunkRequest in its ring slot (receive task).
void packetTransferServe(const uint8_t* message, const NetAddress& sender);
// The repeated request at the end of a run of the receive task.
void packetTransferStep();
// The transfer's figures for the in-game status panel.
NetTransferFigures packetTransferFigures();
// Puts the two routines into packetRoutines and the figures into
// netStatusRoutines.
void packetTransferInstall();
