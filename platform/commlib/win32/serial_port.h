// A serial port (COM1 to COM4) as a ByteChannel, over the Win32
// communications functions.
//
// Open returns 0 or a negative code (kPortNotFound, kPortInUse,
// kPortSetupFailed); the port is set to the line settings given and its
// driver buffers to the sizes asked for; no flow control. Reads wait at most their timeout
// for the first byte and then take what has arrived; a read or write error
// counts as the line lost.
#pragma once

#include <windows.h>

#include <cstdint>

#include "byte_channel.h"

namespace commlib {

struct LineSettings {
    uint32_t bitsPerSecond = 19200;
    uint8_t dataBits = 8;
    uint8_t parity = NOPARITY;
    uint8_t stopBits = ONESTOPBIT;
};

class SerialPort : public ByteChannel {
public:
    static constexpr int kPortNotFound = -2;
    static constexpr int kPortInUse = -3;
    static constexpr int kPortSetupFailed = -4;
    static constexpr int kPortCount = 4;  // COM1 to COM4
    static constexpr DWORD kWriteTimeoutMs = 5000;  // a write that takes longer fails

    SerialPort() = default;
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // `port` 0 for COM1 to 3 for COM4.
    int Open(int port, uint32_t inputBuffer, uint32_t outputBuffer);
    bool Configure(const LineSettings& settings);
    void Close();
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    // The modem reports Data Set Ready.
    bool DataSetReady() const;

    int Read(uint8_t* buffer, int size, int timeoutMs) override;
    bool Write(const uint8_t* data, int size) override;

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace commlib
