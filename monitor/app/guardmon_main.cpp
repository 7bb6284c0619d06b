// guardmon's entry point.
#include "guardmon_app.h"
#include "owl_main.h"

int OwlMain(int, char*[]) {
    return guardmon::GuardmonMain();
}
