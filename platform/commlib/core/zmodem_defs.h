// The ZMODEM protocol's constants, from its published description.
//
// Every header carries a frame type and four bytes P0..P3. A position (file
// offset) is P0..P3 little-endian; flag frames name the bytes from the other
// end: F0 = P3, F1 = P2, F2 = P1, F3 = P0.
#pragma once

#include <cstdint>

namespace commlib::zm {

// Framing characters.
inline constexpr uint8_t kPad = '*';     // ZPAD: every header begins with one or two
inline constexpr uint8_t kDle = 0x18;    // ZDLE: the escape character (the same byte as CAN)
inline constexpr uint8_t kCan = 0x18;
inline constexpr uint8_t kBin16 = 'A';   // binary header, CRC-16
inline constexpr uint8_t kHex = 'B';     // hex header, CRC-16
inline constexpr uint8_t kBin32 = 'C';   // binary header, CRC-32
inline constexpr uint8_t kXon = 0x11;
inline constexpr uint8_t kXoff = 0x13;
inline constexpr uint8_t kBackspace = 0x08;

// Frame ends of a data subpacket (after ZDLE).
inline constexpr uint8_t kCrcE = 'h';  // end of frame, header follows
inline constexpr uint8_t kCrcG = 'i';  // frame continues, no answer wanted
inline constexpr uint8_t kCrcQ = 'j';  // frame continues, ZACK wanted
inline constexpr uint8_t kCrcW = 'k';  // end of frame, ZACK wanted
// Escaped forms of 0x7F and 0xFF.
inline constexpr uint8_t kRub0 = 'l';
inline constexpr uint8_t kRub1 = 'm';

// Frame types.
enum FrameType : uint8_t {
    kRqInit = 0,     // ZRQINIT: the sender asks for ZRINIT
    kRInit = 1,      // ZRINIT: the receiver is ready; F0 its capabilities
    kSInit = 2,      // ZSINIT: the sender's flags and attention string
    kAck = 3,        // ZACK
    kFile = 4,       // ZFILE: file information follows in a data subpacket
    kSkip = 5,       // ZSKIP: the receiver does not want the file
    kNak = 6,        // ZNAK: the last header was garbled
    kAbort = 7,      // ZABORT
    kFin = 8,        // ZFIN: end of session
    kRPos = 9,       // ZRPOS: resume data at this position
    kData = 10,      // ZDATA: data subpackets follow, from this position
    kEof = 11,       // ZEOF: end of file at this position
    kFErr = 12,      // ZFERR: fatal file error
    kCrc = 13,       // ZCRC: request or answer of a file CRC
    kChallenge = 14, // ZCHALLENGE
    kCompl = 15,     // ZCOMPL: a command completed
    kCanFrame = 16,  // ZCAN: the other end cancelled (five CANs)
    kFreeCnt = 17,   // ZFREECNT: request for free disk space
    kCommand = 18,   // ZCOMMAND: a command for the receiver to run
    kStdErr = 19,    // ZSTDERR
};
inline constexpr uint8_t kLastFrameType = kStdErr;

// ZRINIT F0: the receiver's capabilities.
inline constexpr uint8_t kCanFullDuplex = 0x01;  // CANFDX
inline constexpr uint8_t kCanOverlapIo = 0x02;   // CANOVIO
inline constexpr uint8_t kCanBreak = 0x04;       // CANBRK
inline constexpr uint8_t kCanCrc32 = 0x20;       // CANFC32
inline constexpr uint8_t kEscapeControl = 0x40;  // ESCCTL: escape every control character
inline constexpr uint8_t kEscape8 = 0x80;        // ESC8

// ZFILE F0: conversion.
inline constexpr uint8_t kConvBinary = 1;  // ZCBIN
inline constexpr uint8_t kConvText = 2;    // ZCNL
inline constexpr uint8_t kConvResume = 3;  // ZCRESUM: resume an interrupted transfer

// Five CANs in a row end a session; a cancel sends more, then backspaces to
// wipe them from a terminal.
inline constexpr int kCansToCancel = 5;
inline constexpr int kCancelCans = 10;
inline constexpr int kCancelBackspaces = 10;

// The largest data subpacket we accept (senders use 1024, some 8192).
inline constexpr int kMaxSubpacket = 8192;

}  // namespace commlib::zm
