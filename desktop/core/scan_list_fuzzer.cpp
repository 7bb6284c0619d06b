// Fuzzes the scan-list reader: the input is a scan-list file read into a tree
// over a small disk, then written back, walked and given as mask lists.
#include <cstddef>
#include <cstdint>
#include <string>

#include "target_tree.h"
#include "tree_fakes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace av::desk;
    test::FakeDisk disk;
    disk.AddDrive('A', 64);
    disk.AddDrive('C', 80);
    disk.AddDrive('D', 96);
    disk.Add("C:\\DOS\\EDIT.COM");
    disk.Add("C:\\DOS\\SUB\\X.EXE");
    disk.Add("C:\\CONFIG.SYS");
    ScanTargetTree* tree = nullptr;
    if (ZorvFileInitialize(&tree, kDesktopNameSize, kDesktopPathSize, 0, 0, 0, &disk) != kTreeOk) {
        return 0;
    }
    disk.file.assign(data, data + size);
    tree->ReadScanList(1);
    disk.file.clear();
    tree->WriteScanList(1);
    // The written list reads back without complaint.
    disk.readPos = 0;
    if (tree->ReadScanList(1) != kTreeOk) __builtin_trap();
    if (tree->StartWalk() == kTreeOk) {
        while (tree->NextScanTarget() == kTreeOk) {
        }
    }
    std::string masks(reinterpret_cast<const char*>(data), size);
    tree->SetMasks(masks.data(), masks.size(), masks.data(), masks.size());
    tree->AcceptsFile("C:\\DOS\\EDIT.COM");
    tree->GotoLast();
    tree->ToggleExpansion();
    tree->ToggleSelection();
    ZorvFileTerminate(tree);
    return 0;
}
