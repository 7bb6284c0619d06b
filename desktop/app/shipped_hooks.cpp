// The shipped scandesk: no hooks; downloads are checked against the key
// built into the suite.
#include "program_signature.h"
#include "start_hooks.h"

namespace av {

void InstallStartHooks() {}

const ProgramVerifier& StartVerifier() {
    static const DownloadedProgramVerifier verifier;
    return verifier;
}

}  // namespace av
