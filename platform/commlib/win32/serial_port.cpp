/*
 * Drives one COM port through a single Win32 handle, with INVALID_HANDLE_VALUE standing for closed
 * in every method. Open has to come first and sets only buffers and timeouts; Configure then
 * applies the line settings, and Read and Write block the caller within their limits. Read
 * replaces the port's whole timeout set on each call, so it repeats the write limit that Open
 * first put there.
 */
#include "serial_port.h"

#include <cstdio>

namespace commlib {

SerialPort::~SerialPort() { Close(); }

int SerialPort::Open(int port, uint32_t inputBuffer, uint32_t outputBuffer) {
    Close();
    if (port < 0 || port >= kPortCount) return kPortNotFound;
    char name[16];
    std::snprintf(name, sizeof name, "\\\\.\\COM%d", port + 1);
    handle_ = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
        // With share mode 0 a port has one holder at a time, and Windows answers a second open
        // with access denied.
        return GetLastError() == ERROR_ACCESS_DENIED ? kPortInUse : kPortNotFound;
    }
    if (!SetupComm(handle_, inputBuffer, outputBuffer)) {
        Close();
        return kPortSetupFailed;
    }
    // Writes never wait for ever, even before the first read.
    COMMTIMEOUTS timeouts = {};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    SetCommTimeouts(handle_, &timeouts);
    return 0;
}

bool SerialPort::Configure(const LineSettings& settings) {
    if (!IsOpen()) return false;
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    // Starting from the driver's current state keeps the DCB fields not set below at valid values.
    if (!GetCommState(handle_, &dcb)) return false;
    dcb.BaudRate = settings.bitsPerSecond;
    dcb.ByteSize = settings.dataBits;
    dcb.Parity = settings.parity;
    dcb.StopBits = settings.stopBits;
    dcb.fBinary = TRUE;
    dcb.fParity = settings.parity != NOPARITY;
    // No flow control: a modem that never raises CTS must not stall every
    // write; ZMODEM finds and asks again for what is lost.
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    return SetCommState(handle_, &dcb) != 0;
}

void SerialPort::Close() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
}

bool SerialPort::DataSetReady() const {
    DWORD status = 0;
    if (!IsOpen() || !GetCommModemStatus(handle_, &status)) return false;
    return (status & MS_DSR_ON) != 0;
}

int SerialPort::Read(uint8_t* buffer, int size, int timeoutMs) {
    if (!IsOpen()) return kLineLost;
    if (size <= 0) return 0;
    // Wait up to the timeout for the first byte, then take what is there.
    COMMTIMEOUTS timeouts = {};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    // Win32 waits for a first byte only when interval and multiplier are MAXDWORD and the constant
    // is above zero, so a timeout of 0 or less becomes 1 ms.
    timeouts.ReadTotalTimeoutConstant = timeoutMs > 0 ? DWORD(timeoutMs) : 1;
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    if (!SetCommTimeouts(handle_, &timeouts)) return kLineLost;
    DWORD got = 0;
    if (!ReadFile(handle_, buffer, DWORD(size), &got, nullptr)) return kLineLost;
    return int(got);
}

bool SerialPort::Write(const uint8_t* data, int size) {
    if (!IsOpen()) return false;
    while (size > 0) {
        DWORD put = 0;
        // A WriteFile that times out still succeeds with a short count: if 60 of 100 bytes went,
        // the next pass sends 40 under a fresh limit. Only a pass that moves nothing fails.
        if (!WriteFile(handle_, data, DWORD(size), &put, nullptr) || put == 0) return false;
        data += put;
        size -= int(put);
    }
    return true;
}

}  // namespace commlib
