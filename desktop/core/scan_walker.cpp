// The walker: hands the ticked targets of the tree to the host one at a time,
// in outline order. Before it calls the host it has already moved past the
// target, so a host that changes the tree (or ends the walk) from inside a
// nested message loop never leaves it on a released node: releasing a node
// moves the walker on to the node after it.
#include <cstring>
#include <new>

#include "target_tree.h"
#include "tree_text.h"

namespace av::desk {

namespace {
constexpr uint16_t kDriveStatusScanError = 0x4010;
constexpr uint16_t kDriveStatusStopped = 0x8000;
}  // namespace

int ScanTargetTree::StartWalk() {
    EndWalk();
    walker_ = new (std::nothrow) Walker;
    if (!walker_) return kTreeNoMemory;
    std::memset(walker_->started, 0, sizeof walker_->started);
    walker_->found = false;
    walker_->next = first_;
    ++walkGeneration_;
    return kTreeOk;
}

void ScanTargetTree::EndWalk() {
    delete walker_;
    walker_ = nullptr;
    ++walkGeneration_;
}

int ScanTargetTree::NextScanTarget() {
    if (!walker_) return kTreeWalkDone;
    TargetNode* n = walker_->next;
    while (n && !n->Selected()) n = n->next;
    if (!n) {
        int result = walker_->found ? kTreeWalkDone : kTreeNothingSelected;
        EndWalk();
        return result;
    }
    walker_->found = true;
    std::string path;
    PathOf(n, path);
    const bool isDirectory = !n->IsFile();
    if (isDirectory) path += '\\';
    const uint16_t kind = n->kind();
    // A ticked drive or directory is walked by the engine as a whole.
    walker_->next = isDirectory ? AfterSubtree(n) : n->next;

    const uint32_t generation = walkGeneration_;
    const char letter = UpperAscii(path[0]);
    const uint8_t slot = static_cast<uint8_t>(letter);
    if (!walker_->started[slot]) {
        walker_->started[slot] = 1;
        uint16_t driveKind = 0;
        for (const TargetNode* d = first_; d; d = AfterSubtree(d)) {
            if (UpperAscii(d->name[0]) == letter) {
                driveKind = d->kind();
                break;
            }
        }
        uint16_t status = host_->StartDrive(*this, letter, driveKind);
        if (!walker_ || generation != walkGeneration_) return kTreeStopped;
        if (status == kDriveStatusScanError || status == kDriveStatusStopped) {
            EndWalk();
            return kTreeStopped;
        }
    }
    int status = host_->StartScanTarget(*this, path.c_str(), isDirectory ? 1 : 0, 0, kind);
    if (status == kTreeStopped) {
        if (walker_ && generation == walkGeneration_) EndWalk();
        return kTreeStopped;
    }
    return kTreeOk;
}

}  // namespace av::desk
