#include <windows.h>

#include <cstring>
#include <vector>

#include "bytes.h"
#include "monitor_driver.h"
#include "standin_pipe_win32.h"

namespace av {

namespace {

constexpr DWORD kPipeBusyWaitMs = 2000;

HANDLE OpenStandinPipe() {
    char name[MAX_PATH];
    StandinPipeName(name, sizeof name);
    // Another client can take the freed pipe instance between the wait and the open, so a busy
    // pipe is tried twice. Any other error, such as no pipe at all, ends the loop at once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) return h;
        if (GetLastError() != ERROR_PIPE_BUSY || !WaitNamedPipeA(name, kPipeBusyWaitMs)) break;
    }
    return INVALID_HANDLE_VALUE;
}

// One exchange with the stand-in.
bool StandinControl(HANDLE pipe, uint32_t code, void* input, uint32_t inputSize, void* output,
                    uint32_t outputSize, uint32_t* returned) {
    // Oversized requests fail before anything is written, so the pipe stays usable for the next
    // request.
    if (inputSize > kStandinMaxPayload || outputSize > kStandinMaxPayload) return false;
    std::vector<uint8_t> request(kStandinHeaderSize + inputSize);
    EncodeRequestHeader(code, inputSize, outputSize, request.data());
    if (inputSize) std::memcpy(request.data() + kStandinHeaderSize, input, inputSize);
    if (!StandinPipeWrite(pipe, request.data(), DWORD(request.size()))) return false;

    uint8_t header[kStandinHeaderSize];
    bool handled = false;
    uint32_t outSize = 0, backSize = 0;
    // The reply header gives two lengths: the output bytes, then the input buffer as it was
    // changed by the request.
    if (!StandinPipeRead(pipe, header, sizeof header) || !DecodeReplyHeader(header, &handled, &outSize, &backSize))
        return false;
    // The whole body is read even when the caller's buffers are smaller; leftover bytes would be
    // taken for the next reply's header.
    std::vector<uint8_t> body(outSize + backSize);
    if (!body.empty() && !StandinPipeRead(pipe, body.data(), DWORD(body.size()))) return false;
    // Never more than the caller's buffers hold.
    uint32_t outCopy = outSize < outputSize ? outSize : outputSize;
    if (outCopy && output) std::memcpy(output, body.data(), outCopy);
    // The changed input follows the output. With a 4-byte status and a 14-byte version block, the
    // block is copied from offset 4.
    uint32_t backCopy = backSize < inputSize ? backSize : inputSize;
    if (backCopy && input) std::memcpy(input, body.data() + outSize, backCopy);
    // Counts the bytes that fit the caller's buffer, not those the reply announced.
    if (returned) *returned = outCopy;
    return handled;
}

// A result of 0 can mean a closed handle, a failed request, fewer than 4 bytes returned, or a
// status of 0 from the driver itself.
uint32_t StatusRequest(MonitorDriverHandle& d, uint32_t code, void* input, uint32_t inputSize) {
    uint8_t status[4] = {0, 0, 0, 0};
    uint32_t returned = 0;
    if (!MonitorDriverControl(d, code, input, inputSize, status, sizeof status, &returned) || returned < 4)
        return 0;
    return ReadU32LE(status);
}

}  // namespace

void StandinPipeName(char* out, unsigned size) {
    // For a value that does not fit, the call returns the size it needs, which is at least `size`;
    // the default name is then used, as for an unset or empty variable.
    DWORD n = GetEnvironmentVariableA(kStandinPipeVariable, out, size);
    if (n != 0 && n < size) return;
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) session = 0;
    char name[MAX_PATH];
    wsprintfA(name, "%s-%lu", kStandinPipeName, static_cast<unsigned long>(session));
    lstrcpynA(out, name, int(size));
}

bool OpenMonitorDriver(MonitorDriverHandle& d) {
    // Closing first keeps an earlier handle from leaking, and leaves the handle closed when both
    // opens fail.
    CloseMonitorDriver(d);
    HANDLE h = CreateFileA(kMonitorDeviceName, 0, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        d.handle = h;
        d.standin = false;
        return true;
    }
    h = OpenStandinPipe();
    if (h == INVALID_HANDLE_VALUE) return false;
    d.handle = h;
    d.standin = true;
    return true;
}

void CloseMonitorDriver(MonitorDriverHandle& d) {
    if (d.handle) CloseHandle(d.handle);
    d.handle = nullptr;
    d.standin = false;
}

bool MonitorDriverControl(MonitorDriverHandle& d, uint32_t code, void* input, uint32_t inputSize,
                          void* output, uint32_t outputSize, uint32_t* returned) {
    // Cleared before the first possible return, so the count is defined even on a closed handle.
    if (returned) *returned = 0;
    if (!d.handle) return false;
    if (d.standin) return StandinControl(d.handle, code, input, inputSize, output, outputSize, returned);
    DWORD got = 0;
    BOOL ok = DeviceIoControl(d.handle, code, input, inputSize, output, outputSize, &got, nullptr);
    if (returned) *returned = got;
    return ok != FALSE;
}

uint32_t DriverRegister(MonitorDriverHandle& d, uintptr_t window, uint32_t message) {
    uint8_t block[kDriverRegisterBlockSize];
    EncodeDriverRegisterBlock(window, message, block);
    return StatusRequest(d, kCodeDriverRegister, block, sizeof block);
}

uint32_t DriverRelease(MonitorDriverHandle& d, bool withStatus) {
    if (withStatus) return StatusRequest(d, kCodeDriverRelease, nullptr, 0);
    // Without an output buffer there is no status to read, so 1 says only that the request was
    // handled.
    return MonitorDriverControl(d, kCodeDriverRelease, nullptr, 0, nullptr, 0, nullptr) ? 1 : 0;
}

uint32_t DriverResume(MonitorDriverHandle& d) { return StatusRequest(d, kCodeDriverResume, nullptr, 0); }

uint32_t DriverPause(MonitorDriverHandle& d) { return StatusRequest(d, kCodeDriverPause, nullptr, 0); }

uint32_t DriverSetOptions(MonitorDriverHandle& d, const DriverOptionBlock& options) {
    uint8_t block[kDriverOptionBlockSize];
    EncodeDriverOptionBlock(options, block);
    return StatusRequest(d, kCodeDriverSetOptions, block, sizeof block);
}

uint32_t DriverGetVersions(MonitorDriverHandle& d, DriverVersionBlock& versions) {
    // The same buffer is sent as input and read back afterwards: the device writes into it
    // directly, the pipe path copies the changed input over it.
    uint8_t block[kDriverVersionBlockSize] = {};
    uint32_t status = StatusRequest(d, kCodeDriverGetVersions, block, sizeof block);
    // With status 0 the caller's versions stay as they were.
    if (status) DecodeDriverVersionBlock(block, sizeof block, versions);
    return status;
}

bool StandinQuery(MonitorDriverHandle& d, StandinStatus& status) {
    // A closed handle also has this flag false, so one test covers both cases.
    if (!d.standin) return false;
    uint8_t out[kStandinStatusSize];
    uint32_t returned = 0;
    return MonitorDriverControl(d, kStandinQuery, nullptr, 0, out, sizeof out, &returned) &&
           DecodeStandinStatus(out, returned, status);
}

bool StandinInject(MonitorDriverHandle& d, const InjectRequest& request, uint32_t* result) {
    if (!d.standin) return false;
    std::vector<uint8_t> in = EncodeInjectRequest(request);
    uint8_t out[4] = {};
    uint32_t returned = 0;
    if (!MonitorDriverControl(d, kStandinInject, in.data(), uint32_t(in.size()), out, sizeof out, &returned) ||
        returned < 4)
        return false;
    *result = ReadU32LE(out);
    return true;
}

bool StandinStopServer(MonitorDriverHandle& d) {
    if (!d.standin) return false;
    return MonitorDriverControl(d, kStandinStop, nullptr, 0, nullptr, 0, nullptr);
}

// Tries at least once, even with a timeout of 0. Success means a pipe instance was free at that
// moment; it is not reserved for the caller.
bool WaitForMonitorStandin(unsigned timeoutMs) {
    char name[MAX_PATH];
    StandinPipeName(name, sizeof name);
    DWORD start = GetTickCount();
    for (;;) {
        if (WaitNamedPipeA(name, 100)) return true;
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // gives 32 ms.
        if (GetTickCount() - start >= timeoutMs) return false;
        // WaitNamedPipe returns at once when the pipe does not exist yet, so without this pause
        // the loop would spin.
        Sleep(50);
    }
}

// Reads exactly n bytes, since one ReadFile may return fewer. A read of 0 bytes counts as failure,
// otherwise the loop would never end. On false, part of the buffer may already be filled.
bool StandinPipeRead(HANDLE pipe, void* data, DWORD n) {
    uint8_t* p = static_cast<uint8_t*>(data);
    while (n > 0) {
        DWORD done = 0;
        if (!ReadFile(pipe, p, n, &done, nullptr) || done == 0) return false;
        p += done;
        n -= done;
    }
    return true;
}

// The counterpart of StandinPipeRead: true only when all n bytes were written.
bool StandinPipeWrite(HANDLE pipe, const void* data, DWORD n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        DWORD done = 0;
        if (!WriteFile(pipe, p, n, &done, nullptr) || done == 0) return false;
        p += done;
        n -= done;
    }
    return true;
}

}  // namespace av
