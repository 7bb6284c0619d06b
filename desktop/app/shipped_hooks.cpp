// The shipped scandesk: no hooks; downloads are checked against the key
// built into the suite.
#include "program_signature.h"
#include "start_hooks.h"

namespace av {

void InstallStartHooks() {}

void ObserveNotification(uint16_t, AvBuffer*) {}

const ProgramVerifier& StartVerifier() {
    static const DownloadedProgramVerifier verifier;
    return verifier;
}

std::unique_ptr<desk::ScanEngine> MakeDesktopScanEngine(const desk::ScanEngineFunctions& functions) {
    return std::make_unique<desk::FunctionScanEngine>(functions);
}

}  // namespace av
