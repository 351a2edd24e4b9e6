// The download-mode wire format: the FCS-16, the requests, the framing with
// its escapes, and the check of a received frame.
//
// A framed message is 0x7E, the payload (its first byte the command code), the
// two FCS bytes (low byte first) and 0x7E. Between the flags every 0x7E is sent
// as 0x7D 0x5E and every 0x7D as 0x7D 0x5D, the FCS included. The FCS is the
// one's complement of the reflected CRC-16 (polynomial 0x8408, initial 0xFFFF)
// over the payload; a received payload with its FCS leaves the CRC at 0xF0B8.
// The write header and the image bytes travel unframed.
#pragma once

#include <cstddef>
#include <cstdint>

#include <windows.h>

namespace qdl {

constexpr BYTE kFlag = 0x7E;
constexpr BYTE kEscape = 0x7D;
constexpr BYTE kEscapeXor = 0x20;
constexpr uint16_t kFcsInit = 0xFFFF;
constexpr uint16_t kFcsGood = 0xF0B8;

// Command codes.
constexpr BYTE kCmdHello = 0x01;
constexpr BYTE kCmdHelloResponse = 0x02;
constexpr BYTE kCmdError = 0x0D;
constexpr BYTE kCmdOpen = 0x25;
constexpr BYTE kCmdOpenResponse = 0x26;
constexpr BYTE kCmdWrite = 0x27;
constexpr BYTE kCmdWriteResponse = 0x28;
constexpr BYTE kCmdDone = 0x29;
constexpr BYTE kCmdDoneResponse = 0x2A;
constexpr BYTE kCmdClose = 0x2D;

// Error codes of the error response.
constexpr BYTE kErrTargetTimeout = 0x19;
constexpr BYTE kErrInvalidLength = 0x03;
constexpr BYTE kErrBadCrc = 0x17;

// Open statuses.
constexpr BYTE kOpenOk = 0;
constexpr BYTE kOpenNotNeeded = 7;

// Image types of the open request.
constexpr BYTE kImageAmss = 0x05;
constexpr BYTE kImageApps = 0x06;
constexpr BYTE kImageUqcn = 0x0D;

// Protocol versions of the hello: second-generation modules speak 6.
constexpr BYTE kVersionFirstGen = 5;
constexpr BYTE kVersionSecondGen = 6;
constexpr BYTE kHelloFeatures = 0x30;
constexpr size_t kHelloMagicBytes = 32;

// Payload sizes (code byte included, FCS not).
constexpr size_t kHelloPayload = 36;
constexpr size_t kOpenPayload = 13;
constexpr size_t kWriteHeaderBytes = 13;  // unframed, FCS included
constexpr size_t kBarePayload = 1;        // done, close
// Room for any framed request: every byte between the flags escaped.
constexpr size_t kMaxFramedRequest = 2 + 2 * (kHelloPayload + 2);

uint16_t FcsUpdate(uint16_t fcs, const BYTE* pb, size_t cb);
// The two FCS bytes of a payload, as they follow it (low byte first).
void FcsBytes(const BYTE* pb, size_t cb, BYTE out[2]);

// Request payloads, unframed and without FCS; each returns the bytes written,
// or 0 when the room is too small.
size_t BuildHello(BYTE* out, size_t room, BYTE version);
size_t BuildOpen(BYTE* out, size_t room, BYTE imageType, DWORD imageLength);
size_t BuildBare(BYTE* out, size_t room, BYTE command);
// The 13-byte write header: code, 6 zero bytes, image length, FCS of the 11 bytes.
size_t BuildWriteHeader(BYTE* out, size_t room, DWORD imageLength);

// Frames a payload: flag, payload and its FCS escaped, flag. Returns the bytes
// written, or 0 when the room is too small.
size_t Frame(const BYTE* payload, size_t cb, BYTE* out, size_t room);

enum class Verify { Ok, NoFlags, BadEscape, TooShort, BadCrc };
// Checks a received frame (flags first and last), removes the escapes and
// checks the FCS. On Ok, out holds the payload without its FCS (*cbPayload
// bytes); out needs room for the frame's length.
Verify VerifyFrame(const BYTE* frame, size_t cb, BYTE* out, size_t room, size_t* cbPayload);

}  // namespace qdl
